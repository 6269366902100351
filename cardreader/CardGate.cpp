/*
 * Keeps a busy flag and its holder's name under one mutex, so a second Enter fails at once instead
 * of waiting for Leave.
 */
#include "cardreader/CardGate.h"

bool CardGate::Enter(const std::string& operation) {
    std::lock_guard lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    holder_ = operation;
    return true;
}

void CardGate::Leave() {
    std::lock_guard lock(mutex_);
    busy_ = false;
    holder_.clear();
}

bool CardGate::IsBusy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

std::string CardGate::Holder() const {
    std::lock_guard lock(mutex_);
    return holder_;
}
