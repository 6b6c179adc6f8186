// Stand-alone demonstration of the stone stack.
#include <iostream>
#include <string>

#include "stack/stack.hpp"

int main() {
    quillane::Stack<std::string> stack;
    // Nothing is pushed yet, so peek yields nullopt and this branch is skipped.
    if (stack.peek()) {
        std::cout << "peeked" << std::endl;
    }
    stack.push("a");
    stack.push("b");
    stack.push("c");
    std::cout << "first stack" << std::endl;
    // Last in, first out: prints "c b a ".
    stack.print();
    return 0;
}
