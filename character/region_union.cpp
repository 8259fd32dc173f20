/*
 * Merges moved rectangles into one banded region. Add only collects them, overlaps included;
 * Finish does the work by sweeping from top to bottom over the distinct top and bottom edges,
 * joining the horizontal spans of each band.
 */
#include "character/region_union.h"

#include <algorithm>
#include <limits>

namespace pellamy {
namespace {

int32_t Moved(int32_t v, int32_t d) {
  int64_t r = static_cast<int64_t>(v) + d;
  // For example, 2147483640 moved by 10 becomes 2147483647.
  r = std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(r);
}

struct Span {
  int32_t left;
  int32_t right;
  bool operator==(const Span&) const = default;
};

}  // namespace

void RegionUnion::Add(const Region& region, int32_t dx, int32_t dy) {
  for (const Rect& r : region.Rects()) {
    Rect m{Moved(r.left, dx), Moved(r.top, dy), Moved(r.right, dx), Moved(r.bottom, dy)};
    // Clamping can flatten a rectangle to no width or height; such a one covers nothing and is
    // dropped.
    if (m.left < m.right && m.top < m.bottom) rects_.push_back(m);
  }
}

Region RegionUnion::Finish() {
  std::vector<Rect> in;
  // The swap leaves the union empty, ready for new regions.
  in.swap(rects_);
  if (in.empty()) return Region();

  std::vector<int32_t> edges;
  edges.reserve(in.size() * 2);
  for (const Rect& r : in) {
    edges.push_back(r.top);
    edges.push_back(r.bottom);
  }
  std::sort(edges.begin(), edges.end());
  // No rectangle begins or ends between neighbouring edges, so one set of spans holds for a whole
  // band. Rectangles from 0 to 10 and 5 to 15 give the edges 0, 5, 10, 15.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::sort(in.begin(), in.end(), [](const Rect& a, const Rect& b) { return a.top < b.top; });

  // Sweep the bands between consecutive edges, keeping the rectangles that
  // cover the current band.
  std::vector<Rect> out;
  // These point into the sorted input, which must not change during the sweep.
  std::vector<const Rect*> active;
  std::vector<Span> spans, lastSpans;
  size_t lastBandStart = 0;
  int32_t lastBottom = 0;
  bool haveLast = false;
  size_t next = 0;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int32_t y0 = edges[e], y1 = edges[e + 1];
    active.erase(std::remove_if(active.begin(), active.end(),
                                [y0](const Rect* r) { return r->bottom <= y0; }),
                 active.end());
    while (next < in.size() && in[next].top <= y0) active.push_back(&in[next++]);

    spans.clear();
    for (const Rect* r : active) spans.push_back(Span{r->left, r->right});
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.left < b.left; });
    size_t n = 0;
    for (const Span& s : spans) {
      if (n > 0 && s.left <= spans[n - 1].right) {
        // The maximum matters when a span lies inside the previous one: 0 to 9 followed by 2 to 4
        // must stay 0 to 9.
        spans[n - 1].right = std::max(spans[n - 1].right, s.right);
      } else {
        spans[n++] = s;
      }
    }
    spans.resize(n);
    if (spans.empty()) {
      haveLast = false;
      continue;
    }
    if (haveLast && lastBottom == y0 && spans == lastSpans) {
      // The rectangles from lastBandStart on are the previous band, so extending them replaces
      // adding a new one.
      for (size_t k = lastBandStart; k < out.size(); ++k) out[k].bottom = y1;
    } else {
      lastBandStart = out.size();
      for (const Span& s : spans) out.push_back(Rect{s.left, y0, s.right, y1});
      lastSpans = spans;
      haveLast = true;
    }
    lastBottom = y1;
  }
  return Region(std::move(out));
}

}  // namespace pellamy
