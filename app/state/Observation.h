#pragma once

#include <algorithm>
#include <concepts>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

// Told of every change of an observed field, by the field's name, on the thread that changed it.
// The interface adaptor and the tests both watch the state through this.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void fieldChanged(std::string_view field) = 0;
};

// The observers of one object. An observer must be removed before it is destroyed.
class ObservationRegistrar {
public:
    void addObserver(Observer& observer) { observers_.push_back(&observer); }
    void removeObserver(Observer& observer) { std::erase(observers_, &observer); }

    void notify(std::string_view field) const
    {
        // A snapshot: an observer may remove itself while it is told.
        const auto observers = observers_;
        for (auto* observer : observers)
            observer->fieldChanged(field);
    }

private:
    std::vector<Observer*> observers_;
};

// Equality of an observed field: assigning an equal value notifies nobody.
struct ValueEquality {
    template <typename T>
    bool operator()(const T& stored, const T& assigned) const
    {
        return stored == assigned;
    }
};

// For fields whose every assignment counts as a change.
struct NeverEqual {
    template <typename T>
    bool operator()(const T&, const T&) const
    {
        return false;
    }
};

// One observed field. Assigning a whole value notifies only when `Equality` says it differs;
// every change in place (mutate) notifies, whether or not the content changed.
template <typename T, typename Equality = ValueEquality>
class Observed {
public:
    Observed(ObservationRegistrar& registrar, std::string_view name, T initial = T())
        : registrar_(registrar), name_(name), value_(std::move(initial))
    {
    }
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    void set(T value)
    {
        if (Equality()(value_, value)) {
            value_ = std::move(value);
            return;
        }
        value_ = std::move(value);
        registrar_.notify(name_);
    }

    template <std::invocable<T&> Change>
    decltype(auto) mutate(Change change)
    {
        struct Notification {
            const ObservationRegistrar& registrar;
            std::string_view name;
            ~Notification() { registrar.notify(name); }
        } notification{registrar_, name_};
        return change(value_);
    }

    std::string_view name() const { return name_; }

private:
    ObservationRegistrar& registrar_;
    std::string_view name_;
    T value_;
};

}
