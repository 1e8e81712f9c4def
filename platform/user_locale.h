#pragma once
// The user's locale, for what follows it in a program: its characters and
// the system's messages (a library's error text, translated). No number,
// date or order the programs make depends on the locale.

namespace nipt::platform {

// POSIX: the character and message categories from the environment. The
// others stay "C": each one more is a file to load at every start (the
// system may have no locale archive), for no text that would change.
// Windows: the whole locale, as the C runtime takes it.
void UseUserLocale();

}  // namespace nipt::platform
