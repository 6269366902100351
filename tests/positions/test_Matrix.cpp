/*
 * Checks Matrix against reference values from numpy and against small cases worked by hand,
 * including the inputs it refuses. Expected values are plain row-by-row lists, which the helpers
 * turn into matrices or compare with them. The fixture is one stream of blocks, a header line
 * followed by numbers, so a test must read each block to its end before asking for the next.
 * Methods answer 1 for done and 0 for refused, while operators show a refusal through an invalid
 * or empty result.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "positions/Matrix.h"

namespace {

// Element (i, j) comes from values[i * columns + j], so the list must hold at least rows * columns
// numbers; nothing checks its length.
Matrix Make(int rows, int columns, const std::vector<double>& values) {
    Matrix m(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) m.Set(i, j, values[static_cast<std::size_t>(i * columns + j)]);
    return m;
}

// Starting from NaN makes a refused Get visible, since NaN fails every EXPECT_NEAR.
double At(const Matrix& m, int i, int j) {
    double v = NAN;
    m.Get(i, j, v);
    return v;
}

// The tolerance grows with the expected value: 1e-10 allows about 1e-7 at 1000 but stays 1e-10 at
// 0. A tolerance of 0 demands equality. The shape is asserted first, so that a wrong size stops
// before any element is compared.
void ExpectNear(const Matrix& m, int rows, int columns, const std::vector<double>& want, double tolerance) {
    ASSERT_TRUE(m.IsValid());
    ASSERT_EQ(m.GetRows(), rows);
    ASSERT_EQ(m.GetColumns(), columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const double w = want[static_cast<std::size_t>(i * columns + j)];
            EXPECT_NEAR(At(m, i, j), w, tolerance * (1.0 + std::fabs(w))) << "row " << i << " column " << j;
        }
}

// The reference values: blocks written by tests/data/positions/make_fixture.py
// with numpy; read here as plain numbers.
struct Fixture {
    std::ifstream in{QW_TEST_DATA "/positions/matrix_fixture.txt"};
    // Moves on to the next header and splits it, so "product 2 3 4" gives the kind "product" and
    // the sizes 2, 3, 4. Skipping empty lines also swallows the line end that Numbers leaves
    // behind its last number. False means the end of the file or a failed stream.
    bool Next(std::string& kind, std::vector<int>& sizes) {
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            words >> kind;
            sizes.clear();
            int v = 0;
            while (words >> v) sizes.push_back(v);
            return true;
        }
        return false;
    }
    // Reads across line ends. If the file runs short the remaining values are 0 and the stream
    // stays failed, so the next call of Next ends the loop.
    std::vector<double> Numbers(int count) {
        std::vector<double> v(static_cast<std::size_t>(count));
        for (double& x : v) in >> x;
        return v;
    }
};

}  // namespace

TEST(Matrix, AgreesWithNumpyOnDeterminantInverseAndProducts) {
    Fixture f;
    ASSERT_TRUE(f.in.good());
    std::string kind;
    std::vector<int> sizes;
    int squares = 0, products = 0;
    while (f.Next(kind, sizes)) {
        if (kind == "square") {
            // at() throws on a header without its size, which fails the test instead of reading
            // past the list.
            const int n = sizes.at(0);
            const Matrix a = Make(n, n, f.Numbers(n * n));
            // These reads must keep the order of the block: matrix, determinant, inverse, second
            // factor, product.
            const double det = f.Numbers(1)[0];
            const std::vector<double> inverse = f.Numbers(n * n);
            const Matrix b = Make(n, n, f.Numbers(n * n));
            const std::vector<double> product = f.Numbers(n * n);
            SCOPED_TRACE("square " + std::to_string(n) + " #" + std::to_string(squares));

            double d = 0.0;
            ASSERT_EQ(a.Determinant(d), 1);
            // Purely relative, unlike ExpectNear, so a tiny determinant is held to the same number
            // of digits as a large one.
            EXPECT_NEAR(d, det, 1e-10 * std::fabs(det));
            // Invert works in place, so it gets a copy; a itself is needed again for the products
            // below.
            Matrix inv(a);
            ASSERT_EQ(inv.Invert(), 1);
            ExpectNear(inv, n, n, inverse, 1e-10);
            ExpectNear(a * b, n, n, product, 1e-12);
            Matrix inPlace(a);
            inPlace *= b;
            ExpectNear(inPlace, n, n, product, 1e-12);
            // The inverse really inverts.
            Matrix identity(n, n);
            identity.SetIdentity();
            std::vector<double> id;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) id.push_back(At(identity, i, j));
            ExpectNear(a * inv, n, n, id, 1e-12);
            ++squares;
        } else if (kind == "product") {
            const int r = sizes.at(0), k = sizes.at(1), c = sizes.at(2);
            const Matrix a = Make(r, k, f.Numbers(r * k));
            const Matrix b = Make(k, c, f.Numbers(k * c));
            SCOPED_TRACE("product " + std::to_string(r) + "x" + std::to_string(k) + "x" + std::to_string(c));
            ExpectNear(a * b, r, c, f.Numbers(r * c), 1e-12);
            // (AB)^T = B^T A^T
            ExpectNear((a * b).Transposed(), c, r,
                       [&] {
                           // Flattens the c x r product of the transposes into the row-by-row list
                           // that ExpectNear takes.
                           std::vector<double> v;
                           const Matrix t = b.Transposed() * a.Transposed();
                           for (int i = 0; i < c; ++i)
                               for (int j = 0; j < r; ++j) v.push_back(At(t, i, j));
                           return v;
                       }(),
                       1e-12);
            ++products;
        } else if (kind == "plane") {
            // The numbers must still be read, three per point and three more, or Next would take
            // them for headers. A size of 4 means 15 numbers.
            f.Numbers(sizes.at(0) * 3 + 3);  // the plane-fit cases belong to the tracker tests
        }
    }
    // Fixed counts keep a truncated fixture from passing with few or no cases.
    EXPECT_EQ(squares, 9);
    EXPECT_EQ(products, 4);
}

TEST(Matrix, SmallKnownInverses) {
    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7, -2, 4} divided by 10.
    Matrix m = Make(2, 2, {4, 7, 2, 6});
    ASSERT_EQ(m.Invert(), 1);
    ExpectNear(m, 2, 2, {0.6, -0.7, -0.2, 0.4}, 1e-15);
    ExpectNear(m * Make(2, 2, {4, 7, 2, 6}), 2, 2, {1, 0, 0, 1}, 1e-15);

    Matrix one = Make(1, 1, {4});
    ASSERT_EQ(one.Invert(), 1);
    // Compared exactly, because 1/4 has an exact binary form.
    EXPECT_EQ(At(one, 0, 0), 0.25);
}

TEST(Matrix, DegenerateInputsGiveTheirCodes) {
    // Singular: determinant 0, Invert refuses and leaves the matrix alone.
    Matrix singular = Make(3, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3});
    // The -1 shows that Determinant really stores the 0. Its code is 1 even so: a zero determinant
    // is a result, not a refusal.
    double d = -1.0;
    ASSERT_EQ(singular.Determinant(d), 1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(singular.Invert(), 0);
    ExpectNear(singular, 3, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3}, 0.0);

    // Not square, invalid.
    Matrix wide(2, 3);
    // Both need a square matrix, as does SetIdentity.
    EXPECT_EQ(wide.Determinant(d), 0);
    EXPECT_EQ(wide.Invert(), 0);
    EXPECT_EQ(wide.SetIdentity(), 0);
    Matrix invalid(2, 2);
    // After Clear the methods answer 0, and the operators pass the invalid state on to their
    // results.
    invalid.Clear();
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.Determinant(d), 0);
    EXPECT_EQ(invalid.Invert(), 0);
    EXPECT_EQ(invalid.Transpose(), 0);
    EXPECT_EQ(invalid.SetColumn(0, 1.0), 0);
    EXPECT_FALSE(invalid.Transposed().IsValid());
    EXPECT_FALSE((invalid * 2.0).IsValid());
    EXPECT_EQ(invalid.ToText(), "");
    // A copy of an invalid matrix is a valid empty one, whose determinant is 0.
    const Matrix copy(invalid);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetRows(), 0);
    ASSERT_EQ(copy.Determinant(d), 1);
    EXPECT_EQ(d, 0.0);

    // Mismatched product: invalid result; in place a valid 0 x 0 matrix.
    const Matrix a(2, 3), b(2, 3);
    // The left factor has 3 columns but the right one has 2 rows.
    EXPECT_FALSE((a * b).IsValid());
    Matrix c(a);
    c *= b;
    EXPECT_TRUE(c.IsValid());
    EXPECT_EQ(c.GetRows(), 0);
    EXPECT_EQ(c.GetColumns(), 0);

    // Sizes beyond 32-bit storage are refused like an exhausted heap.
    EXPECT_FALSE(Matrix(70000, 70000).IsValid());
    EXPECT_FALSE(Matrix(-1, 3).IsValid());
    // A single column leaves nothing to rotate, which counts as a refusal.
    EXPECT_EQ(Matrix(1, 1).RotateColumnsLeft(), 0);
    EXPECT_EQ(Matrix(1, 1).RotateColumnsRight(), 0);
}

TEST(Matrix, GetSetStayInside) {
    Matrix m = Make(2, 2, {1, 2, 3, 4});
    // A refused Get must leave the caller's variable alone, so the 99 has to survive the whole
    // loop.
    double v = 99.0;
    // One index just below and one just past the end, for rows and then for columns.
    for (auto [row, column] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 2}}) {
        EXPECT_EQ(m.Get(row, column, v), 0);
        EXPECT_EQ(m.Set(row, column, 7.0), 0);
    }
    EXPECT_EQ(v, 99.0);
    ExpectNear(m, 2, 2, {1, 2, 3, 4}, 0.0);
    // SetColumn skips a column outside the matrix but is not refused.
    EXPECT_EQ(m.SetColumn(5, 1.0), 1);
    ExpectNear(m, 2, 2, {1, 2, 3, 4}, 0.0);
}

TEST(Matrix, SubtractionAndScaling) {
    Matrix m = Make(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // A one-row matrix is subtracted from every row: the last becomes 10 - 1, 11 - 2, 12 - 3.
    m -= Make(1, 3, {1, 2, 3});
    ExpectNear(m, 4, 3, {0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9}, 0.0);
    // Both sides are the same object here, so each element must be read before it is overwritten.
    m -= m;
    ExpectNear(m, 4, 3, std::vector<double>(12, 0.0), 0.0);
    Matrix n = Make(4, 3, std::vector<double>(12, 1.0));
    // Two rows fit neither the same shape nor the one-row case, and the refusal makes the left
    // side itself invalid.
    n -= Matrix(2, 3);
    EXPECT_FALSE(n.IsValid());

    const Matrix s = Make(1, 2, {3, 0});
    ExpectNear(s * 2.0, 1, 2, {6, 0}, 0.0);
    ExpectNear(s / 4.0, 1, 2, {0.75, 0}, 0.0);
    const Matrix neg = -s;
    ExpectNear(neg, 1, 2, {-3, 0}, 0.0);
    // The comparison above cannot tell -0.0 from 0.0, hence the look at the sign bit.
    EXPECT_TRUE(std::signbit(At(neg, 0, 1)));  // 0.0 becomes -0.0
}

TEST(Matrix, ColumnRotationsAndMinors) {
    Matrix m = Make(2, 3, {1, 2, 3, 4, 5, 6});
    // Left moves the first column to the end, right moves the last to the front. One left and two
    // rights leave a net single step right.
    ASSERT_EQ(m.RotateColumnsLeft(), 1);
    ExpectNear(m, 2, 3, {2, 3, 1, 5, 6, 4}, 0.0);
    ASSERT_EQ(m.RotateColumnsRight(), 1);
    ASSERT_EQ(m.RotateColumnsRight(), 1);
    ExpectNear(m, 2, 3, {3, 1, 2, 6, 4, 5}, 0.0);

    Matrix minor(1, 1);
    const Matrix square = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10});
    // Without row 1 and column 0, counted from zero, the rows {2, 3} and {8, 10} remain. The
    // target started as 1 x 1 and takes the new size.
    ASSERT_EQ(minor.SetMinor(square, 1, 0), 1);
    ExpectNear(minor, 2, 2, {2, 3, 8, 10}, 0.0);
    EXPECT_EQ(minor.SetMinor(square, 3, 0), 0);  // row outside: no change
    EXPECT_EQ(minor.SetMinor(Make(1, 1, {5}), 0, 0), 0);
    ExpectNear(minor, 2, 2, {2, 3, 8, 10}, 0.0);
}

TEST(Matrix, AxisRotationsTurnRowVectors) {
    // The layouts for row vectors; a rotation has determinant 1.
    const double angle = 0.3;
    const double c = std::cos(angle), s = std::sin(angle);
    Matrix r(1, 1);
    ASSERT_EQ(r.SetAxisRotation('x', angle), 1);
    // With vectors as rows the sine stands above the diagonal: (0, 1, 0) * r gives (0, c, s).
    ExpectNear(r, 3, 3, {1, 0, 0, 0, c, s, 0, -s, c}, 1e-15);
    ASSERT_EQ(r.SetAxisRotation('Y', angle), 1);
    ExpectNear(r, 3, 3, {c, 0, -s, 0, 1, 0, s, 0, c}, 1e-15);
    ASSERT_EQ(r.SetAxisRotation('z', angle), 1);
    ExpectNear(r, 3, 3, {c, s, 0, -s, c, 0, 0, 0, 1}, 1e-15);
    // An unknown axis is refused and the z rotation from before stays in place.
    EXPECT_EQ(r.SetAxisRotation('w', angle), 0);
    ExpectNear(r, 3, 3, {c, s, 0, -s, c, 0, 0, 0, 1}, 1e-15);
    double d = 0.0;
    ASSERT_EQ(r.Determinant(d), 1);
    EXPECT_NEAR(d, 1.0, 1e-15);
}

TEST(Matrix, ZeroingRotationsClearTheComponentAndKeepTheLength) {
    const Matrix v = Make(1, 3, {3, -4, 12});  // length 13
    for (char axis : {'X', 'Y', 'Z'})
        for (char component : {'X', 'Y', 'Z'}) {
            Matrix r(3, 3);
            // Asks for the turn about axis that brings the given component of (3, -4, 12) to zero.
            // A turn about an axis cannot change the component along it, so equal letters are
            // refused.
            const int result = r.SetZeroingRotation(axis, 3, -4, 12, component);
            if (axis == component) {
                EXPECT_EQ(result, 0);
                continue;
            }
            ASSERT_EQ(result, 1) << axis << component;
            const Matrix turned = v * r;
            // Letters map to columns: X is 0, Y is 1, Z is 2.
            const int k = component - 'X';
            EXPECT_NEAR(At(turned, 0, k), 0.0, 1e-12) << axis << component;
            const double x = At(turned, 0, 0), y = At(turned, 0, 1), z = At(turned, 0, 2);
            EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 13.0, 1e-12);
            EXPECT_NEAR(At(turned, 0, axis - 'X'), At(v, 0, axis - 'X'), 1e-12);  // the axis stays
        }
    Matrix r(3, 3);
    ASSERT_EQ(r.SetZeroingRotation('z', 3, 4, 0, 'x'), 1);
    // The length 5 of (3, 4) ends up whole on y, with a positive sign.
    ExpectNear(Make(1, 3, {3, 4, 0}) * r, 1, 3, {0, 5, 0}, 1e-15);
    ASSERT_EQ(r.SetZeroingRotation('Z', 3, 4, 0, 'q'), 1);  // unknown component: identity
    ExpectNear(r, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.0);
    EXPECT_EQ(r.SetZeroingRotation('Q', 3, 4, 0, 'X'), 0);
}

TEST(Matrix, TextForms) {
    Matrix id(2, 2);
    id.SetIdentity();
    // Each number takes 13 characters with six decimals and is followed by two blanks; a row ends
    // in "\n\r", in that order.
    EXPECT_EQ(id.ToText(), "     1.000000       0.000000  \n\r     0.000000       1.000000  \n\r");

    struct Case {
        const char* text;
        int result;
        std::vector<double> values;
    };
    // The 7s show that a refused text changes nothing, not even the elements parsed before the
    // error.
    const std::vector<double> before(9, 7.0);
    const Case cases[] = {
        {"1,1,1;2,2,2;3,3,3", 1, {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"-1.5 +2 .25\n\r4;5;6 7 8 9 and more", 1, {-1.5, 2, 0.25, 4, 5, 6, 7, 8, 9}},
        {"1e5 2 3 4 5 6 7 8", 1, {1, 5, 2, 3, 4, 5, 6, 7, 8}},      // 'e' separates
        {"1-2,3,4,5,6,7,8,9,10", 1, {1, 3, 4, 5, 6, 7, 8, 9, 10}},  // "1-2" is one run
        {" 1 2 3 4 5 6 7 8 9", 0, before},                          // begins with a separator
        {"1 2 3 4 5 6 7 8", 0, before},                             // runs out
        {"1 2 3 4 - 6 7 8 9", 0, before},                           // a run without a number
        {"", 0, before},
    };
    for (const Case& c : cases) {
        Matrix m = Make(3, 3, before);
        EXPECT_EQ(m.FromText(c.text), c.result) << c.text;
        ExpectNear(m, 3, 3, c.values, 0.0);
    }
    Matrix m(1, 1);
    // The pair pins the limit from both sides: 64 characters are refused, 63 are read.
    EXPECT_EQ(m.FromText(std::string(64, '1')), 0);  // a run longer than 63 characters
    EXPECT_EQ(m.FromText(std::string(63, '1')), 1);
}

TEST(Matrix, TextIgnoresTheProcessLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since a later setlocale call may overwrite the string behind the pointer.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    Matrix m(1, 2);
    // Under a decimal comma, locale-bound parsing would stop at the point in "1.5", and printing
    // would give "1,500000".
    EXPECT_EQ(m.FromText("1.5 2.25"), 1);
    EXPECT_EQ(m.ToText(), "     1.500000       2.250000  \n\r");
    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // are EXPECTs, which lets a failure still reach this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}
