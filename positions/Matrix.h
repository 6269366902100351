#pragma once
// A small dense matrix of doubles for the tracker's geometry: products,
// differences, scaling, transposition, cofactor determinant and inverse,
// 3 x 3 axis rotations, column rotation and a text form.
//
// Storage is row-major (row i, column j at i * columns + j) and owned.
// A matrix is valid when it has storage, also with 0 rows and 0 columns;
// an invalid matrix has no storage and 0 rows and 0 columns. Nothing throws
// and nothing reports a text: an operation that cannot be carried out
// returns 0 or leaves its result invalid, as each operation says.
//
// Sizes: a request of more than 2^32 - 1 bytes (rows x columns x 8), or a
// negative size, fails like an exhausted heap and leaves the matrix invalid.
// Determinant and inverse use cofactor expansion (factorial work); they are
// meant for the few rows and columns of the tracker's matrices.
//
// A plain value: one thread at a time per object.
#include <memory>
#include <string>

class Matrix {
public:
    // Valid rows x columns matrix of 0.0 (invalid when storage cannot be had).
    Matrix(int rows, int columns);
    // Copies always allocate: a copy of an invalid matrix is a valid 0 x 0 one.
    Matrix(const Matrix& other);
    Matrix& operator=(const Matrix& other);  // self-assignment changes nothing
    // Moves hand the state over as it is (an invalid matrix stays invalid).
    Matrix(Matrix&& other) noexcept;
    Matrix& operator=(Matrix&& other) noexcept;
    virtual ~Matrix();

    bool IsValid() const { return data_ != nullptr; }
    int GetRows() const { return rows_; }
    int GetColumns() const { return columns_; }

    // Frees the storage: invalid, 0 rows, 0 columns.
    void Clear();
    // 1 and the element; 0 (value untouched) when invalid or out of range.
    int Get(int row, int column, double& value) const;
    // 1 after writing; 0 when invalid or out of range.
    int Set(int row, int column, double value);
    // Sets the column in every row; 0 only when invalid.
    int SetColumn(int column, double value);
    // A valid square matrix becomes the identity; 0 when invalid or not square.
    int SetIdentity();

    // New matrices; the operands stay unchanged. An invalid operand, or
    // columns of this that differ from the rows of b, give an invalid result.
    Matrix operator*(const Matrix& b) const;
    Matrix operator*(double x) const;
    Matrix operator/(double x) const;  // no test for 0: IEEE rules apply
    Matrix operator-() const;          // 0.0 becomes -0.0
    Matrix Transposed() const;

    // In place. A product that cannot be formed leaves a valid 0 x 0 matrix.
    Matrix& operator*=(const Matrix& b);
    Matrix& operator*=(double x);  // an invalid matrix stays invalid
    Matrix& operator/=(double x);
    // Element-wise when both have the same size; a one-row b with as many
    // columns as this is subtracted from every row; otherwise invalid.
    Matrix& operator-=(const Matrix& b);

    // In place; rows and columns swap. 0 when invalid.
    int Transpose();
    // 1 and the determinant (0.0 for a valid 0 x 0 matrix); 0 when invalid,
    // not square or a minor cannot be formed.
    int Determinant(double& value) const;
    // Replaces a square matrix by its inverse: 1. 0 and no change when it is
    // invalid, not square or its determinant is exactly 0 (a determinant
    // that is not a number is not treated as singular).
    int Invert();
    // This becomes m without the row and the column (m square, at least
    // 2 x 2, both valid, row and column inside m); else 0 and no change.
    int SetMinor(const Matrix& m, int row, int column);
    // Column c takes old column c + 1, the last takes the old first (Left),
    // or column c + 1 takes old column c, the first the old last (Right).
    // 0 and no change unless valid with at least 2 columns.
    int RotateColumnsLeft();
    int RotateColumnsRight();
    // Becomes the 3 x 3 rotation about the axis 'X', 'Y' or 'Z' (any case)
    // by the angle in radians, to multiply row vectors from the right:
    // X [1 0 0; 0 c s; 0 -s c], Y [c 0 -s; 0 1 0; s 0 c], Z [c s 0; -s c 0; 0 0 1].
    // 0 and no change for another letter.
    int SetAxisRotation(char axis, double angle);
    // Becomes the rotation about the axis that brings the named component
    // of the row vector (x, y, z) to 0, keeping its length. 0 and no change
    // when both letters name the same axis or the axis is not X, Y or Z; a
    // component letter other than X, Y, Z gives the identity rotation.
    int SetZeroingRotation(char axis, double x, double y, double z, char component);

    // Each element as "%13.6f  " (C locale); each row ends with "\n\r".
    // Empty for an invalid matrix.
    std::string ToText() const;
    // Fills all rows x columns from the numbers of the text: a number is the
    // longest run of "+-0123456789." read for its leading number; the run
    // and the separators after it are skipped. Fails (0, no change) when the
    // matrix is invalid, the text begins with a separator, a run holds no
    // number or is longer than 63 characters, or the numbers run out.
    int FromText(const std::string& text);

private:
    // Replaces the storage by rows x columns zeros; false (and invalid) when
    // the size is refused or cannot be allocated.
    bool Allocate(int rows, int columns);
    double& At(int row, int column) { return data_[static_cast<std::size_t>(row) * columns_ + column]; }
    double At(int row, int column) const { return data_[static_cast<std::size_t>(row) * columns_ + column]; }

    int columns_ = 0;
    int rows_ = 0;
    std::unique_ptr<double[]> data_;
};
