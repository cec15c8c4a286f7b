/*
 * Checks Vector3D's comparisons, arithmetic, element access, lengths and products, zero-division
 * errors and text form with gtest. Exact results go through identical, which needs equal
 * components with equal sign bits, so a stray -0.0 fails where == alone would pass.
 */
#include "geometry/vector3d.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_map>

namespace brushcast {
namespace {

// Bitwise identity, so that -0 and +0 differ.
bool identical(const Vector3D& a, const Vector3D& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        // == alone counts -0.0 equal to +0.0, hence the signbit check; a NaN component is unequal
        // to itself, so it makes any pair non-identical.
        if (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i])) {
            return false;
        }
    }
    return true;
}

TEST(Vector3D, ToleranceEqualityAndExactInequality) {
    struct Case {
        Vector3D a, b;
        bool equal, unequal;
    };
    // near is strict: a gap of 0.0009 counts as near, but a gap of 0.0009765625, up or down, does
    // not. With 0.0006 steps, 0 is near 0.0006 and 0.0006 is near 0.0012, while 0 is not near
    // 0.0012.
    const Case cases[] = {
        {{1, 2, 3}, {1.0009, 2, 3}, true, true},
        {{1, 2, 3}, {1.0009765625, 2, 3}, false, true}, // exactly EPSILON apart
        {{1, 2, 3}, {1, 2, 3 - 0.0009765625}, false, true},
        {{0, 0, 0}, {0.0001, 0, 0}, true, true},
        {{-0.0, 0, 0}, {0, 0, 0}, true, false},
        {{0, 0, 0}, {0.0006, 0, 0}, true, true},
        {{0.0006, 0, 0}, {0.0012, 0, 0}, true, true},
        {{0, 0, 0}, {0.0012, 0, 0}, false, true}, // not transitive
        {{0, 0, 0}, {0, 0, std::numeric_limits<double>::quiet_NaN()}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.text() + " vs " + c.b.text());
        EXPECT_EQ(c.a.near(c.b), c.equal);
        EXPECT_EQ(c.b.near(c.a), c.equal);
        // same is exact but treats -0.0 and +0.0 as equal; against NaN it is false.
        EXPECT_EQ(!c.a.same(c.b), c.unequal);
    }
}

TEST(Vector3D, ArithmeticMakesNewValues) {
    Vector3D v{1, 2, 3};
    // w is a copy, so the compound operators on v leave it at (1, 2, 3).
    const Vector3D w = v;
    v += Vector3D(1, 1, 1);
    EXPECT_TRUE(identical(w, {1, 2, 3}));
    EXPECT_TRUE(identical(v, {2, 3, 4}));
    v -= Vector3D(2, 3, 4);
    EXPECT_TRUE(identical(v, {0, 0, 0}));

    const Vector3D a{1, -2, 3};
    EXPECT_TRUE(identical(2 * a, a * 2));
    EXPECT_TRUE(identical(a * Vector3D(1, 2, 3), {1, -4, 9}));
    EXPECT_TRUE(identical(a + 1.0, {2, -1, 4}));
    EXPECT_TRUE(identical(a - 1.0, {0, -3, 2}));
    EXPECT_TRUE(identical(a / 2.0, {0.5, -1, 1.5}));
    // Negating the 0 component yields -0.0, which identical tells apart from +0.0.
    EXPECT_TRUE(identical(-Vector3D(0, 1, -2), {-0.0, -1, 2}));
}

TEST(Vector3D, SequenceAccess) {
    Vector3D v{4, 5, 6};
    v[1] = 7;
    const auto [x, y, z] = v;
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(z, 6);
    double sum = 0;
    for (const double c : v) {
        sum += c;
    }
    EXPECT_EQ(sum, 17);
    EXPECT_EQ(Vector3D::size(), 3u);
}

TEST(Vector3D, LengthProductsAndNormalizing) {
    EXPECT_EQ(Vector3D(3, 0, 4).mag(), 5.0);
    EXPECT_TRUE(identical(Vector3D(3, 0, 4).normalized(), {0.6, 0, 0.8}));
    // Divided by the length, not multiplied by its reciprocal.
    const Vector3D v{1, 1, 1};
    const double m = std::sqrt(3.0);
    EXPECT_TRUE(identical(v.normalized(), {1 / m, 1 / m, 1 / m}));
    EXPECT_TRUE(identical(Vector3D(1, 0, 0).cross({0, 1, 0}), {0, 0, 1}));
    EXPECT_EQ(Vector3D(1, 2, 3).dot({4, -5, 6}), 12.0);
}

TEST(Vector3D, DivisionByZeroFails) {
    EXPECT_THROW((void)Vector3D::zero().normalized(), DivisionByZeroError);
    // The squares underflow: the length is 0 as well.
    EXPECT_THROW((void)Vector3D(1e-200, 0, 0).normalized(), DivisionByZeroError);
    EXPECT_THROW((void)(Vector3D(1, 2, 3) / 0.0), DivisionByZeroError);
    // Scalar division refuses -0.0 as well, since it compares equal to 0.
    EXPECT_THROW((void)(Vector3D(1, 2, 3) / -0.0), DivisionByZeroError);
}

TEST(Vector3D, TextForm) {
    EXPECT_EQ(Vector3D(12, -4.5, 8).text(), "(12.000000, -4.500000, 8.000000)");
    EXPECT_EQ(Vector3D(0, -16, 32.5).text(), "(0.000000, -16.000000, 32.500000)");
    // The sign of -0.0 is kept in the text.
    EXPECT_EQ(Vector3D(-0.0, 0, 0).text(), "(-0.000000, 0.000000, 0.000000)");
}

} // namespace
} // namespace brushcast
