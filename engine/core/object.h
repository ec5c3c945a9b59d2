#pragma once
// Liveness of engine objects: every SceneObject and component gets a slot in one registry, and
// references to it are (slot, generation) pairs. A reference to something destroyed resolves to
// null instead of to freed memory, and dereferencing it raises MissingReference, which the hook
// dispatcher reports as a run-time fault.

#include <cstdint>
#include <vector>

#include "engine/core/errors.h"

namespace skylatch {

class Object;

/// Slot table behind every Ref. Single-threaded, shared by all scenes of the process.
class ObjectRegistry {
public:
    struct Id {
        uint32_t slot = 0;
        uint32_t generation = 0;  ///< 0 means "no object"
        bool operator==(const Id&) const = default;
    };

    static Id Register(Object* object);
    static void Unregister(Id id);
    static Object* Resolve(Id id) {
        if (id.generation == 0 || id.slot >= slots_.size()) return nullptr;
        const Slot& s = slots_[id.slot];
        return s.generation == id.generation ? s.object : nullptr;
    }
    static size_t LiveCount() { return slots_.size() - free_.size(); }

private:
    struct Slot {
        Object* object = nullptr;
        uint32_t generation = 0;
    };
    static inline std::vector<Slot> slots_;
    static inline std::vector<uint32_t> free_;
};

/// Base of everything a Ref can point at.
class Object {
public:
    Object() : id_(ObjectRegistry::Register(this)) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() { ObjectRegistry::Unregister(id_); }

    ObjectRegistry::Id Id() const { return id_; }

private:
    ObjectRegistry::Id id_;
};

/// A checked reference to an engine object. Empty when default-constructed, null when the object
/// has been destroyed. `->` and `*` throw MissingReference on an empty or dead reference.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : id_(object ? static_cast<const Object*>(object)->Id() : ObjectRegistry::Id{}) {}
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    /// The object, or nullptr when empty or destroyed.
    T* Get() const { return static_cast<T*>(ObjectRegistry::Resolve(id_)); }
    T* operator->() const { return &Checked(); }
    T& operator*() const { return Checked(); }
    explicit operator bool() const { return Get() != nullptr; }
    /// True when the reference was never set (as opposed to set and then destroyed).
    bool Empty() const { return id_.generation == 0; }

    bool operator==(const Ref& o) const { return id_ == o.id_; }
    bool operator==(const T* o) const { return Get() == o; }

private:
    T& Checked() const {
        T* p = Get();
        if (!p) throw MissingReference(id_.generation == 0 ? "reference not set" : "referenced object was destroyed");
        return *p;
    }
    ObjectRegistry::Id id_;
};

}  // namespace skylatch
