#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pellamy {

// A stack of elements in chunks that never move: frames take their arrays
// here and give them back in reverse order, so a call costs no heap
// allocation once the chunks exist, and addresses handed out (reference
// slots, native arguments) stay valid while the frame lives. Takers
// initialise what they take; strings are cleared when they are given back.
template <class T>
class ChunkStack {
 public:
  // Left uninitialised until Position fills it: a frame marks only the
  // stacks it uses.
  struct Mark {
    size_t chunk;
    T* top;
    T* end;
  };

  Mark Position() const { return {current_, top_, end_}; }

  // n contiguous elements; throws std::bad_alloc when a new chunk cannot be
  // had (the caller turns that into its error code).
  T* Take(size_t n) {
    if (static_cast<size_t>(end_ - top_) < n) NextChunk(n);
    T* p = top_;
    top_ += n;
    return p;
  }

  // Every element of every chunk, taken or not (strings given back are
  // empty).
  template <class F>
  void ForEach(F f) const {
    for (const Chunk& c : chunks_)
      for (size_t i = 0; i < c.size; ++i) f(c.data[i]);
  }

  void Restore(const Mark& m) {
    current_ = m.chunk;
    top_ = m.top;
    end_ = m.end;
  }

 private:
  static constexpr size_t kChunkElements = 4096;
  struct Chunk {
    std::unique_ptr<T[]> data;
    size_t size = 0;
  };

  void NextChunk(size_t n) {
    // Reuse a later chunk that is large enough; otherwise insert a new one
    // right after the current chunk. Chunks before the current one hold
    // live frames and never move.
    const size_t first = top_ == nullptr ? 0 : current_ + 1;
    size_t next = first;
    while (next < chunks_.size() && chunks_[next].size < n) ++next;
    if (next == chunks_.size()) {
      Chunk c;
      c.size = n > kChunkElements ? n : kChunkElements;
      c.data = std::make_unique<T[]>(c.size);
      next = first;
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(next), std::move(c));
    }
    current_ = next;
    top_ = chunks_[next].data.get();
    end_ = top_ + chunks_[next].size;
  }

  std::vector<Chunk> chunks_;
  size_t current_ = 0;
  T* top_ = nullptr;  // next free element of the current chunk
  T* end_ = nullptr;
};

// The frame arrays of all live runs of one engine.
struct FrameArena {
  ChunkStack<int32_t> ints;
  ChunkStack<uint32_t> uints;
  ChunkStack<float> reals;
  ChunkStack<std::string> strings;
  ChunkStack<int32_t*> intRefs;  // intRefs and uintRefs
  ChunkStack<std::string*> stringRefs;
  ChunkStack<float*> realRefs;
};

// Where each stack of the arena stood before a frame took its arrays (only
// the stacks the frame uses are marked).
struct FrameMarks {
  ChunkStack<int32_t>::Mark ints;
  ChunkStack<uint32_t>::Mark uints;
  ChunkStack<float>::Mark reals;
  ChunkStack<std::string>::Mark strings;
  ChunkStack<int32_t*>::Mark intRefs;
  ChunkStack<std::string*>::Mark stringRefs;
  ChunkStack<float*>::Mark realRefs;
};

}  // namespace pellamy
