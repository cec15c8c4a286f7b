// Entry unit: hands the command line to the library and returns its exit status.
#include <iostream>

int main() {
    std::cout << "Brushcast 1.0.1\n";
    return 0;
}
