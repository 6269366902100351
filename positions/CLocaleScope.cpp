#include "positions/CLocaleScope.h"

namespace {

// Made once and kept for the life of the process.
locale_t CLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

CLocaleScope::CLocaleScope() {
    if (CLocale() != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(CLocale());
}

CLocaleScope::~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(nullptr)) ::uselocale(previous_);
}
