#pragma once
// Keeps the freed nodes of node-based containers (std::list) for the next
// insertion, so that a container that grows and shrinks all the time stops
// going to the heap once it has been as long as it gets. Blocks of up to
// four different sizes are kept, each size on its own free list; other
// sizes and arrays go to the heap as usual. Every kept block is released
// when the recycler is destroyed, so it must outlive the containers that
// use it (declare it before them).
//
// RecyclingAllocator<T> is the allocator to give such a container; all
// copies of it share the one recycler.
//
// Threads: none; a recycler and its containers belong to one thread.
#include <cstddef>
#include <new>

class NodeRecycler {
public:
    NodeRecycler() = default;
    NodeRecycler(const NodeRecycler&) = delete;
    NodeRecycler& operator=(const NodeRecycler&) = delete;
    ~NodeRecycler() {
        for (Slot& s : bins)
            while (s.head) {
                Free* next = s.head->next;
                ::operator delete(s.head);
                s.head = next;
            }
    }

    // A block of `size` bytes aligned for any ordinary type.
    void* Take(std::size_t size) {
        for (Slot& s : bins) {
            if (s.size != size) continue;
            if (!s.head) break;
            Free* f = s.head;
            s.head = f->next;
            return f;
        }
        return ::operator new(size < sizeof(Free) ? sizeof(Free) : size);
    }

    // Takes back a block that Take(size) gave.
    void Give(void* p, std::size_t size) {
        for (Slot& s : bins) {
            if (s.size == 0) s.size = size;
            if (s.size != size) continue;
            s.head = ::new (p) Free{s.head};
            return;
        }
        ::operator delete(p);
    }

private:
    struct Free {
        Free* next;
    };
    struct Slot {
        std::size_t size = 0;
        Free* head = nullptr;
    };
    Slot bins[4];
};

template <class T>
class RecyclingAllocator {
public:
    using value_type = T;

    explicit RecyclingAllocator(NodeRecycler* r) noexcept : recycler(r) {}
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>& other) noexcept : recycler(other.recycler) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "an ordinary type");
        if (n == 1) return static_cast<T*>(recycler->Take(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1)
            recycler->Give(p, sizeof(T));
        else
            ::operator delete(p);
    }

    template <class U>
    bool operator==(const RecyclingAllocator<U>& other) const noexcept {
        return recycler == other.recycler;
    }

private:
    template <class U>
    friend class RecyclingAllocator;
    NodeRecycler* recycler;
};
