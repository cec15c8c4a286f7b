#pragma once
// The vertex numbers of .smd files, printf "%.6f" exactly, without the cost of a general
// formatter: a model has millions of them.

#include <string>

namespace brushcast {

// Appends fixed6(value): six decimals, the binary value rounded half to even, a "-" for
// negative values and negative zero.
void append_fixed6(std::string& out, double value);

} // namespace brushcast
