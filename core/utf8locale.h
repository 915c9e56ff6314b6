// Names taken as UTF-8 whatever LANG the program was started with: for the whole process from the
// start of main(), and for the span of an object in one thread. The archive library converts names
// through the thread's locale, and in the C locale (a program started at boot without LANG) it
// cannot convert a name that is not ASCII; Qt takes file names and the arguments of the commands it
// starts in the locale's encoding, which in the C locale is ASCII.
#pragma once

// Qt's local 8-bit encoding (file names, command arguments) made UTF-8, and the C library's
// character type a UTF-8 one where the locale the environment gave is not. Once, in main(), after
// the application object is made: it sets the locale from the environment.
void takeNamesAsUtf8();

class Utf8Locale {
public:
    Utf8Locale();
    ~Utf8Locale();
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

    // False when the C library offers no UTF-8 locale: the thread keeps the one it had.
    bool active() const { return m_active; }

private:
    bool m_active = false;
    void* m_previous = nullptr;  // the thread's locale before, a locale_t
};
