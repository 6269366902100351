/*
 * Serves dot rows from one of two sources: a vector set whole, or blocks computed from the bound
 * times on first read. Reset and assignment end a binding, while Bind drops the held rows and all
 * earlier blocks.
 */
#include "display/DotRows.h"

#include <algorithm>

void DotRows::Reset(int n) {
    size_ = std::max(n, 0);
    held_.clear();
    held_.shrink_to_fit();
    bound_ = false;
    blocks_.clear();
    count_ = 0;
}

// Size the object first, as count is cut to size_. The times are not copied and must outlive the
// binding.
void DotRows::Bind(const DotRowTable& table, const std::int32_t* times, int count, int stride, int fmin) {
    table_ = table;
    times_ = times;
    count_ = std::clamp(count, 0, size_);
    stride_ = std::max(stride, 1);
    fmin_ = fmin;
    bound_ = true;
    held_.clear();
    held_.shrink_to_fit();
    blocks_.clear();
    // The extra block takes the remainder: 70000 dots need blocks 0 and 1, the second holding 4464
    // rows.
    blocks_.resize((static_cast<std::size_t>(count_) >> kBlockBits) + 1);
}

DotRows& DotRows::operator=(std::vector<int> rows) {
    // The room stays at least what it was: rows past the given read -1.
    Reset(std::max(size_, static_cast<int>(rows.size())));
    held_ = std::move(rows);
    return *this;
}

// Works from times rather than rows, so blocks can be made in any order.
const int* DotRows::MakeBlock(std::size_t block) const {
    const int first = static_cast<int>(block << kBlockBits);
    const int end = std::min(count_, first + (1 << kBlockBits));
    auto rows = std::make_unique<int[]>(static_cast<std::size_t>(end - first));
    const int lead = 2 * stride_;
    for (int i = first; i < end; ++i)
        rows[static_cast<std::size_t>(i - first)] =
            i < lead ? -1 : table_.RowOfSpan(static_cast<std::int64_t>(times_[i]) - times_[i - lead], fmin_);
    blocks_[block] = std::move(rows);
    return blocks_[block].get();
}

void DotRows::CopyRows(int first, int end, std::vector<int>& out) const {
    out.resize(static_cast<std::size_t>(std::max(end - first, 0)));
    for (int i = first; i < end; ++i) out[static_cast<std::size_t>(i - first)] = (*this)[static_cast<std::size_t>(i)];
}

int DotRows::BlocksMade() const {
    int n = 0;
    for (const auto& b : blocks_) n += b != nullptr;
    return n;
}
