// A last-in, first-out stack of any printable payload, kept as a singly linked chain of nodes.
#pragma once

#include <concepts>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace quillane {

// Anything that can be written to a text stream can sit in a stack.
template <typename T>
concept Printable = requires(std::ostream& out, const T& value) {
    { out << value } -> std::same_as<std::ostream&>;
};

template <Printable T>
class Stack;

// One link of the chain. Only a Stack makes nodes, and it owns every node it makes.
template <Printable T>
class Node {
public:
    explicit Node(T data) : data(std::move(data)) {}

    // The node beneath this one, or null at the bottom of the stack.
    const Node* get_next() const { return next.get(); }
    const T& get_data() const { return data; }

private:
    friend class Stack<T>;

    const T data;
    std::unique_ptr<Node> next;
};

template <Printable T>
class Stack {
public:
    Stack() = default;

    // Stones are not duplicated: a stack can be moved (cheaply, leaving the source empty) but not
    // copied, so every node belongs to exactly one stack.
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    Stack(Stack&& other) noexcept : front(std::move(other.front)) {}
    Stack& operator=(Stack&& other) noexcept {
        if (this != &other) {
            clear();
            front = std::move(other.front);
        }
        return *this;
    }

    // Frees the chain one node at a time: letting each node free the next would recurse once per
    // stone and overflow the call stack on a deep pile.
    ~Stack() { clear(); }

    void push(T data) {
        auto node = std::make_unique<Node<T>>(std::move(data));
        node->next = std::move(front);
        front = std::move(node);
    }

    // Takes the top payload off; on an empty stack yields nothing and changes nothing.
    std::optional<T> pop() {
        if (!front) {
            return std::nullopt;
        }
        std::unique_ptr<Node<T>> top = std::move(front);
        front = std::move(top->next);
        return top->data;
    }

    // The top payload, or nothing on an empty stack.
    std::optional<T> peek() const {
        if (!front) {
            return std::nullopt;
        }
        return front->data;
    }

    bool is_empty() const { return !front; }

    const Node<T>* get_front() const { return front.get(); }

    // Lists the payloads from top to bottom, each followed by one blank, writes that text as one
    // line to standard output and yields it.
    std::string print() const {
        std::ostringstream text;
        for (const Node<T>* node = front.get(); node != nullptr; node = node->get_next()) {
            text << node->get_data() << ' ';
        }
        std::string result = text.str();
        std::cout << result << std::endl;
        return result;
    }

private:
    void clear() noexcept {
        while (front) {
            front = std::move(front->next);
        }
    }

    std::unique_ptr<Node<T>> front;
};

// Writing a stack out as text is the same as printing it: the console line appears as well.
template <Printable T>
std::ostream& operator<<(std::ostream& out, const Stack<T>& stack) {
    return out << stack.print();
}

}  // namespace quillane
