#pragma once
// Makes the C library's number conversions (printf and scanf families) of
// the calling thread use the "C" locale while the object lives, whatever the
// process locale is: the tracker's text files always carry a decimal point,
// also on machines set to a language that writes a decimal comma.
//
// Per thread; scopes nest (each restores the locale it found).
#include <locale.h>

class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = nullptr;
};
