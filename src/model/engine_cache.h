// engine_cache.h: a cache that a library above the model keeps inside a model record.
//
// The model holds, copies, moves and frees it without knowing its type: the owning library
// creates the object and hands over how to copy and free it. A copy is a deep copy, as a
// plain member would give; an empty handle copies as empty.
#pragma once

template <class T>
struct EngineCacheOps {
    T* (*clone)(const T&);
    void (*destroy)(T*);
};

template <class T>
struct EngineCache {
    T* object = nullptr;
    const EngineCacheOps<T>* ops = nullptr;

    EngineCache() = default;
    EngineCache(T* created, const EngineCacheOps<T>* how) : object(created), ops(how) {}
    EngineCache(const EngineCache& o) : object(o.object ? o.ops->clone(*o.object) : nullptr), ops(o.ops) {}
    EngineCache(EngineCache&& o) noexcept : object(o.object), ops(o.ops) { o.object = nullptr; }
    EngineCache& operator=(const EngineCache& o) {
        if (this != &o) *this = EngineCache(o);
        return *this;
    }
    EngineCache& operator=(EngineCache&& o) noexcept {
        if (this != &o) {
            reset();
            object = o.object;
            ops = o.ops;
            o.object = nullptr;
        }
        return *this;
    }
    ~EngineCache() { reset(); }

    // Frees the object; the next use creates a new one.
    void reset() {
        if (object) ops->destroy(object);
        object = nullptr;
    }
    explicit operator bool() const { return object != nullptr; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
};
