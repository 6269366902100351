/*
 * Does dense matrix arithmetic in which failure shows as a 0 or an invalid object, not as an
 * exception. Storage comes from Allocate alone, and operations that change the shape build a local
 * matrix and move it in as their last step, so their sources stay readable until then. Invert
 * rests on Determinant, and both rest on SetMinor, which peels off a row and a column until a 2 x
 * 2 matrix is left. The copying operators must test the source themselves, because a copy of an
 * invalid matrix is valid.
 */
#include "positions/Matrix.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "positions/CLocaleScope.h"

namespace {

// At 8 bytes an element this admits 536,870,911 elements; one more is refused.
constexpr std::uint64_t kLargestRequest = 0xFFFFFFFFull;  // bytes

// strchr also finds the zero that ends its search string, so '\0' has to be excluded separately.
// Letters are not in the set, so FromText splits "1e5" into the numbers 1 and 5.
bool IsNumberChar(char c) { return std::strchr("+-0123456789.", c) != nullptr && c != '\0'; }

double AngleFor(char axis, char component, double x, double y, double z) {
    switch (axis) {
    case 'X':
        if (component == 'Y') return std::atan2(y, z);
        if (component == 'Z') return -std::atan2(z, y);
        break;
    case 'Y':
        if (component == 'X') return -std::atan2(x, z);
        if (component == 'Z') return std::atan2(z, x);
        break;
    case 'Z':
        if (component == 'X') return std::atan2(x, y);
        if (component == 'Y') return -std::atan2(y, x);
        break;
    default: break;
    }
    // A component letter that names no axis ends here, and angle 0 yields the identity.
    return 0.0;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

Matrix::Matrix(int rows, int columns) { Allocate(rows, columns); }

Matrix::Matrix(const Matrix& other) {
    // An invalid source has sizes 0 and 0, for which Allocate still gets storage; the second test
    // keeps memcpy away from its null pointer.
    if (Allocate(other.rows_, other.columns_) && other.IsValid())
        std::memcpy(data_.get(), other.data_.get(), sizeof(double) * rows_ * columns_);
}

Matrix& Matrix::operator=(const Matrix& other) {
    // Without this test Clear would free the very elements that are to be copied.
    if (this == &other) return *this;
    Clear();
    if (Allocate(other.rows_, other.columns_) && other.IsValid())
        std::memcpy(data_.get(), other.data_.get(), sizeof(double) * rows_ * columns_);
    return *this;
}

Matrix::Matrix(Matrix&& other) noexcept
    : columns_(std::exchange(other.columns_, 0)), rows_(std::exchange(other.rows_, 0)), data_(std::move(other.data_)) {}

Matrix& Matrix::operator=(Matrix&& other) noexcept {
    if (this == &other) return *this;
    // The sizes travel with the storage, because At computes its index from columns_; the source
    // is left in the invalid state.
    columns_ = std::exchange(other.columns_, 0);
    rows_ = std::exchange(other.rows_, 0);
    data_ = std::move(other.data_);
    return *this;
}

Matrix::~Matrix() = default;

bool Matrix::Allocate(int rows, int columns) {
    // Clearing first means that each failing return below leaves the matrix invalid, with no old
    // sizes behind.
    Clear();
    if (rows < 0 || columns < 0) return false;
    const std::uint64_t count = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns);
    if (count * sizeof(double) > kLargestRequest) return false;
    // new[0] still gives storage: a valid empty matrix.
    data_.reset(new (std::nothrow) double[count]());
    if (!data_) return false;
    rows_ = rows;
    columns_ = columns;
    return true;
}

void Matrix::Clear() {
    data_.reset();
    rows_ = 0;
    columns_ = 0;
}

int Matrix::Get(int row, int column, double& value) const {
    if (!IsValid() || row < 0 || row >= rows_ || column < 0 || column >= columns_) return 0;
    value = At(row, column);
    return 1;
}

int Matrix::Set(int row, int column, double value) {
    if (!IsValid() || row < 0 || row >= rows_ || column < 0 || column >= columns_) return 0;
    At(row, column) = value;
    return 1;
}

int Matrix::SetColumn(int column, double value) {
    if (!IsValid()) return 0;
    // The result of Set is ignored, so a column outside the matrix changes nothing and the call
    // still returns 1.
    for (int i = 0; i < rows_; ++i) Set(i, column, value);
    return 1;
}

int Matrix::SetIdentity() {
    if (!IsValid() || rows_ != columns_) return 0;
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) At(i, j) = (i == j) ? 1.0 : 0.0;
    return 1;
}

Matrix Matrix::operator*(const Matrix& b) const {
    // Tested here although *= tests it too: *= would leave a valid 0 x 0 matrix, while this
    // operator promises an invalid one. The return moves or elides the local, so it stays invalid.
    if (!IsValid() || !b.IsValid() || columns_ != b.rows_) {
        Matrix invalid(0, 0);
        invalid.Clear();
        return invalid;
    }
    Matrix result(*this);
    result *= b;
    return result;
}

Matrix Matrix::operator*(double x) const {
    Matrix result(*this);
    // The copy of an invalid matrix came out valid, so the state is restored by hand; the scaling
    // then runs over 0 elements.
    if (!IsValid()) result.Clear();
    result *= x;
    return result;
}

Matrix Matrix::operator/(double x) const {
    Matrix result(*this);
    if (!IsValid()) result.Clear();
    result /= x;
    return result;
}

Matrix Matrix::operator-() const {
    Matrix result(*this);
    if (!IsValid()) result.Clear();
    const std::size_t n = static_cast<std::size_t>(result.rows_) * result.columns_;
    for (std::size_t k = 0; k < n; ++k) result.data_[k] = -result.data_[k];
    return result;
}

Matrix Matrix::Transposed() const {
    Matrix result(*this);
    if (!IsValid())
        result.Clear();
    else
        result.Transpose();
    return result;
}

Matrix& Matrix::operator*=(const Matrix& b) {
    if (!IsValid() || !b.IsValid() || columns_ != b.rows_) {
        Matrix invalid(0, 0);
        invalid.Clear();
        *this = invalid;  // a copy of an invalid matrix: valid, 0 x 0
        return *this;
    }
    // The product is built apart because every element of a row of this is needed for each column
    // of b; it also lets b be this matrix itself.
    Matrix product(rows_, b.columns_);
    if (!product.IsValid()) {
        Clear();
        return *this;
    }
    for (int i = 0; i < rows_; ++i)
        for (int k = 0; k < b.columns_; ++k) {
            double sum = 0.0;
            // With no inner columns the sum stays 0.0, so 2 x 0 times 0 x 3 gives a 2 x 3 matrix
            // of zeros.
            for (int j = 0; j < columns_; ++j) sum += At(i, j) * b.At(j, k);
            product.At(i, k) = sum;
        }
    *this = std::move(product);
    return *this;
}

Matrix& Matrix::operator*=(double x) {
    const std::size_t n = static_cast<std::size_t>(rows_) * columns_;
    for (std::size_t k = 0; k < n; ++k) data_[k] *= x;
    return *this;
}

Matrix& Matrix::operator/=(double x) {
    const std::size_t n = static_cast<std::size_t>(rows_) * columns_;
    for (std::size_t k = 0; k < n; ++k) data_[k] /= x;
    return *this;
}

Matrix& Matrix::operator-=(const Matrix& b) {
    // Only the sizes decide, so an invalid operand counts as 0 x 0. Equal sizes come first; the
    // one-row case then serves, for example, a 3 x 2 matrix minus a 1 x 2 row.
    if (rows_ == b.rows_ && columns_ == b.columns_) {
        const std::size_t n = static_cast<std::size_t>(rows_) * columns_;
        for (std::size_t k = 0; k < n; ++k) data_[k] -= b.data_[k];
    } else if (b.rows_ == 1 && b.columns_ == columns_) {
        for (int i = 0; i < rows_; ++i)
            for (int j = 0; j < columns_; ++j) At(i, j) -= b.At(0, j);
    } else {
        Clear();
    }
    return *this;
}

int Matrix::Transpose() {
    if (!IsValid()) return 0;
    Matrix t(columns_, rows_);
    if (!t.IsValid()) return 0;
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) t.At(j, i) = At(i, j);
    *this = std::move(t);
    return 1;
}

// Expands along column 0: each element times the determinant of its minor, with signs + - + down
// the rows. The recursion ends at 2 x 2, where [1 2; 3 4] gives 4 * 1 - 3 * 2 = -2. The output is
// written only on success.
int Matrix::Determinant(double& value) const {
    if (!IsValid() || rows_ != columns_) return 0;
    const int n = rows_;
    if (n == 0) {
        value = 0.0;
        return 1;
    }
    if (n == 1) {
        value = At(0, 0);
        return 1;
    }
    if (n == 2) {
        value = At(1, 1) * At(0, 0) - At(1, 0) * At(0, 1);
        return 1;
    }
    double sum = 0.0;
    // One matrix serves all rows, since SetMinor replaces its contents each time; if it got no
    // storage, SetMinor returns 0 and ends the loop.
    Matrix minor(n - 1, n - 1);
    for (int i = 0; i < n; ++i) {
        double d = 0.0;
        if (!minor.SetMinor(*this, i, 0) || !minor.Determinant(d)) return 0;
        sum += ((i % 2) ? -1.0 : 1.0) * At(i, 0) * d;
    }
    value = sum;
    return 1;
}

int Matrix::Invert() {
    double d = 0.0;
    if (!Determinant(d)) return 0;  // invalid or not square
    if (d == 0.0) return 0;
    const int n = rows_;
    if (n == 0) return 1;
    if (n == 1) {
        At(0, 0) = 1.0 / At(0, 0);
        return 1;
    }
    if (n == 2) {
        // All four elements are read before the first is overwritten, as each is needed in another
        // place.
        const double a00 = At(0, 0), a01 = At(0, 1), a10 = At(1, 0), a11 = At(1, 1);
        At(0, 0) = a11 / d;
        At(0, 1) = -a01 / d;
        At(1, 0) = -a10 / d;
        At(1, 1) = a00 / d;
        return 1;
    }
    Matrix cofactors(n, n);
    Matrix minor(n - 1, n - 1);
    if (!cofactors.IsValid()) return 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double m = 0.0;
            if (!minor.SetMinor(*this, i, j) || !minor.Determinant(m)) return 0;
            // The sign alternates like a chessboard, with + where i + j is even. Minors are taken
            // from this matrix, which must therefore stay unchanged until the loop is done.
            cofactors.At(i, j) = (((i + j) % 2) ? -1.0 : 1.0) * m;
        }
    if (!cofactors.Transpose()) return 0;
    // The transposed cofactors divided by the determinant are the inverse.
    cofactors /= d;
    *this = std::move(cofactors);
    return 1;
}

int Matrix::SetMinor(const Matrix& m, int row, int column) {
    if (!IsValid() || !m.IsValid() || m.rows_ != m.columns_ || m.rows_ < 2) return 0;
    if (row < 0 || row >= m.rows_ || column < 0 || column >= m.columns_) return 0;
    const int n = m.rows_ - 1;
    Matrix result(n, n);
    if (!result.IsValid()) return 0;
    // ri and rj count only the kept rows and columns. Leaving out row 1 and column 0 of a 3 x 3
    // matrix sends element (2, 1) to (1, 0). As the result is separate, m may be this matrix.
    for (int i = 0, ri = 0; i < m.rows_; ++i) {
        if (i == row) continue;
        for (int j = 0, rj = 0; j < m.columns_; ++j) {
            if (j == column) continue;
            result.At(ri, rj++) = m.At(i, j);
        }
        ++ri;
    }
    *this = std::move(result);
    return 1;
}

int Matrix::RotateColumnsLeft() {
    if (!IsValid() || columns_ < 2) return 0;
    for (int i = 0; i < rows_; ++i) {
        // Saved because the shift overwrites it first: 1 2 3 becomes 2 3 1.
        const double first = At(i, 0);
        for (int j = 0; j + 1 < columns_; ++j) At(i, j) = At(i, j + 1);
        At(i, columns_ - 1) = first;
    }
    return 1;
}

int Matrix::RotateColumnsRight() {
    if (!IsValid() || columns_ < 2) return 0;
    for (int i = 0; i < rows_; ++i) {
        const double last = At(i, columns_ - 1);
        // Runs from the right so that each element is read before it is overwritten: 1 2 3 becomes
        // 3 1 2.
        for (int j = columns_ - 1; j > 0; --j) At(i, j) = At(i, j - 1);
        At(i, 0) = last;
    }
    return 1;
}

int Matrix::SetAxisRotation(char axis, double angle) {
    axis = Upper(axis);
    if (axis != 'X' && axis != 'Y' && axis != 'Z') return 0;
    // The former size does not matter, and even an invalid matrix becomes a valid 3 x 3 one.
    Matrix r(3, 3);
    if (!r.IsValid()) return 0;
    const double c = std::cos(angle), s = std::sin(angle);
    const double x[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    const double y[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    const double z[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    const double(*pick)[3] = axis == 'X' ? x : axis == 'Y' ? y : z;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.At(i, j) = pick[i][j];
    *this = std::move(r);
    return 1;
}

int Matrix::SetZeroingRotation(char axis, double x, double y, double z, char component) {
    axis = Upper(axis);
    component = Upper(component);
    if (axis != 'X' && axis != 'Y' && axis != 'Z') return 0;
    // A rotation leaves the component along its own axis as it is, so it could not be zeroed.
    if (axis == component) return 0;
    return SetAxisRotation(axis, AngleFor(axis, component, x, y, z));
}

std::string Matrix::ToText() const {
    std::string text;
    if (!IsValid()) return text;
    CLocaleScope cLocale;
    // The largest double takes 309 digits before the point, so a sign, the decimals and both
    // blanks still fit.
    char buf[400];
    for (int i = 0; i < rows_; ++i) {
        for (int j = 0; j < columns_; ++j) {
            std::snprintf(buf, sizeof buf, "%13.6lf  ", At(i, j));
            text += buf;
        }
        text += "\n\r";
    }
    return text;
}

// Fills a separate matrix so that a bad number halfway leaves the old elements in place. Text
// after the last needed number is not looked at.
int Matrix::FromText(const std::string& text) {
    if (!IsValid()) return 0;
    Matrix result(rows_, columns_);
    if (!result.IsValid()) return 0;
    CLocaleScope cLocale;
    std::size_t pos = 0;
    const std::size_t count = static_cast<std::size_t>(rows_) * columns_;
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t end = pos;
        while (end < text.size() && IsNumberChar(text[end])) ++end;
        const std::size_t length = end - pos;
        // Length 0 means a leading separator or the end of the text; 63 characters leave room for
        // the closing zero in token.
        if (length == 0 || length > 63) return 0;
        char token[64];
        std::memcpy(token, text.data() + pos, length);
        token[length] = '\0';
        double v = 0.0;
        // Refuses runs such as "+-". A run like "1-2" passes as 1, and pos then skips the whole
        // run, not just the part read.
        if (std::sscanf(token, "%lf", &v) != 1) return 0;
        result.data_[k] = v;
        pos = end;
        while (pos < text.size() && !IsNumberChar(text[pos])) ++pos;
    }
    *this = std::move(result);
    return 1;
}
