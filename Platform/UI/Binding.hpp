#pragma once

#include <functional>
#include <memory>

namespace tessaly::platform {

// A read-write view of a value that lives elsewhere (view state, a model's property): a get/set
// pair. Copies refer to the same value.
template <class T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    Binding() : Binding(constant(T{})) {}
    Binding(Getter get, Setter set) : mGet(std::move(get)), mSet(std::move(set)) {}

    // A binding that always reads `value` and ignores writes.
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](const T&) {});
    }

    T get() const { return mGet(); }
    void set(const T& value) const { mSet(value); }

    // A binding onto a part or a conversion of this one.
    template <class U>
    Binding<U> map(std::function<U(const T&)> read, std::function<T(const T&, const U&)> write) const {
        auto self = *this;
        return Binding<U>([self, read] { return read(self.get()); },
                          [self, write](const U& value) { self.set(write(self.get(), value)); });
    }

private:
    Getter mGet;
    Setter mSet;
};

} // namespace tessaly::platform
