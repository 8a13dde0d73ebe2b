// D88Image: the runs of records that walks have examined, by their
// positions in the file, and where each track's walk lies in them.
//
// A walk from a record examines it and the records that follow it (each
// record's data size leads to the next) until one states a sector count not
// above the records examined so far, or the next has no whole header or a
// count of 0. Whether a record can be examined depends on the record alone;
// where a walk ends depends on where it began. So a run of records that
// follow one another serves every walk that begins at one of its records:
// the walk from the record at place s of the run ends at the first place
// j >= s whose count is at most j - s + 1, or at the run's last record when
// the run has ended there. A walk that needs records past the run's end
// walks the run on; a walk that comes to the first record of a run puts its
// own records before it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "d88image.hpp"
#include "common/bytes.hpp"

namespace {

constexpr std::int32_t kRecordHeader = d88layout::kRecordHeaderSize;

// A place in a run (0 or above) as an array subscript.
std::size_t place(std::int32_t at) { return static_cast<std::size_t>(at); }

}  // namespace

void D88Image::forgetTrackWalks() { ++walkEra_; }

void D88Image::sortEntries(IndexEntry* begin, IndexEntry* end) {
    // A walk's records come by growing position, their IDs mostly in a few
    // stretches each in order or in reverse order (sectors laid in order,
    // or last first, after records of other IDs). Such stretches, reversed
    // where they run backward and merged, cost a pass each; entries in more
    // stretches than that are sorted outright.
    constexpr int kMaxStretches = 8;
    const EntryOrder before{};
    IndexEntry* bounds[kMaxStretches + 1] = {begin};
    int stretches = 0;
    for (IndexEntry* at = begin; at != end;) {
        if (stretches == kMaxStretches) {
            std::sort(begin, end, before);
            return;
        }
        IndexEntry* next = at + 1;
        if (next != end && next->key < at->key) {
            // Keys falling strictly: reversed, they rise strictly.
            while (next != end && next->key < (next - 1)->key) ++next;
            std::reverse(at, next);
        } else {
            // By growing position, an entry is in order after the one
            // before it when its key is not lower: the key alone is tested.
            while (next != end && next->key >= (next - 1)->key) ++next;
        }
        at = next;
        bounds[++stretches] = at;
    }
    for (int k = 1; k < stretches; ++k) mergeEntries(begin, bounds[k], bounds[k + 1]);
}

void D88Image::mergeEntries(IndexEntry* begin, IndexEntry* middle, IndexEntry* end) {
    if (begin == middle || middle == end) return;
    const auto first = static_cast<std::size_t>(middle - begin);
    if (first > mergeCapacity_) {
        // No run holds more than twice the budget's records.
        const std::size_t capacity =
            std::min(std::max(first, 2 * mergeCapacity_), 2 * static_cast<std::size_t>(kRunBudget));
        std::unique_ptr<IndexEntry[]> space(capacity >= first ? new (std::nothrow) IndexEntry[capacity] : nullptr);
        if (!space) {
            std::inplace_merge(begin, middle, end, EntryOrder{});
            return;
        }
        mergeSpace_ = std::move(space);
        mergeCapacity_ = capacity;
    }
    // The first part moved aside, the merge fills the whole range from its
    // start: it never writes past the entries of the second part it has
    // taken.
    IndexEntry* const space = mergeSpace_.get();
    std::memcpy(space, begin, first * sizeof(IndexEntry));
    std::merge(space, space + first, middle, end, begin, EntryOrder{});
}

std::int32_t D88Image::headsAfter(std::int64_t position) const {
    std::int32_t low = 0;
    std::int32_t high = headCount_;
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (positionAt(runs_[heads_[mid]], 0) <= position) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

void D88Image::enterHead(std::int32_t run) {
    const std::int32_t at = headsAfter(positionAt(runs_[run], 0));
    for (std::int32_t k = headCount_; k > at; --k) {
        heads_[k] = heads_[k - 1];
        reach_[k] = reach_[k - 1];
    }
    heads_[at] = run;
    ++headCount_;
    refreshReach(at);
}

void D88Image::refreshReach(std::int32_t from) {
    // Each reach depends on the one before and on its own run's last
    // record only: once one comes out as it stood, so do all after it.
    for (std::int32_t k = from < 0 ? 0 : from; k < headCount_; ++k) {
        const Run& r = runs_[heads_[k]];
        std::int64_t reach = positionAt(r, r.length - 1);
        if (k > 0 && reach_[k - 1] > reach) reach = reach_[k - 1];
        if (k > from && reach_[k] == reach) return;
        reach_[k] = reach;
    }
}

// Large storage goes back at once, so that the runs together never hold
// much more than the budget; small storage is kept for the next run of a
// plain image.
void D88Image::emptyRun(Run& r) {
    r.length = 0;
    r.ended = false;
    if (r.capacity > kKeptRecords) {
        r.places.reset();
        r.index.reset();
        r.capacity = 0;
    }
}

void D88Image::dropRun(std::int32_t run) {
    Run& r = runs_[run];
    if (r.length == 0) return;
    std::int32_t k = 0;
    while (k < headCount_ && heads_[k] != run) ++k;
    const std::int32_t at = k;
    for (; k + 1 < headCount_; ++k) {
        heads_[k] = heads_[k + 1];
        reach_[k] = reach_[k + 1];
    }
    if (headCount_ > 0) --headCount_;
    refreshReach(at);
    runRecords_ -= r.length;
    emptyRun(r);
    for (TrackWalk& walk : trackWalks_) {
        if (walk.run == run) walk = TrackWalk{};
    }
}

void D88Image::dropRuns() {
    for (std::int32_t k = 0; k < headCount_; ++k) emptyRun(runs_[heads_[k]]);
    if (mergeCapacity_ > std::size_t{kKeptRecords}) {
        mergeSpace_.reset();
        mergeCapacity_ = 0;
    }
    headCount_ = 0;
    runRecords_ = 0;
    forgetTrackWalks();
}

void D88Image::keepBudget(std::int32_t keep) {
    while (runRecords_ > kRunBudget) {
        std::int32_t oldest = -1;
        for (std::int32_t run = 0; run < kRuns; ++run) {
            if (run == keep || runs_[run].length == 0) continue;
            if (oldest < 0 || runs_[run].lastUse < runs_[oldest].lastUse) oldest = run;
        }
        if (oldest < 0) return;
        dropRun(oldest);
    }
}

bool D88Image::growRun(Run& run, std::int32_t length) {
    if (length <= run.capacity) return true;
    if (runsFailed_) return false;
    std::int64_t capacity = std::max<std::int64_t>(64, 2 * std::int64_t{run.capacity});
    capacity = std::max<std::int64_t>(capacity, length);
    capacity = std::min<std::int64_t>(capacity, 2 * std::int64_t{kRunBudget});
    if (length > capacity) return false;
    const auto n = static_cast<std::size_t>(capacity);
    std::unique_ptr<std::uint64_t[]> places(new (std::nothrow) std::uint64_t[n]);
    std::unique_ptr<IndexEntry[]> index(new (std::nothrow) IndexEntry[n]);
    if (!places || !index) {
        runsFailed_ = true;
        return false;
    }
    const auto kept = static_cast<std::size_t>(run.length);
    if (kept > 0) {
        std::memcpy(places.get(), run.places.get(), kept * sizeof(std::uint64_t));
        std::memcpy(index.get(), run.index.get(), kept * sizeof(IndexEntry));
    }
    run.places = std::move(places);
    run.index = std::move(index);
    run.capacity = static_cast<std::int32_t>(capacity);
    return true;
}

inline void D88Image::appendRecord(Run& run, std::int64_t position, const RecordFields& fields) {
    const auto at = static_cast<std::size_t>(run.length++);
    run.places[at] = placeOf(position, fields.count);
    run.index[at] = {position, fields.key, fields.dataSize};
    run.next = position + kRecordHeader + fields.dataSize;
}

std::int32_t D88Image::runHolding(std::int64_t position, std::int32_t& at) const {
    // Only a run that begins at or before the position can hold it, and
    // none of them once the furthest they reach lies before it.
    for (std::int32_t k = headsAfter(position); k-- > 0;) {
        if (reach_[k] < position) return -1;
        const std::int32_t run = heads_[k];
        const Run& r = runs_[run];
        if (position > positionAt(r, r.length - 1)) continue;
        // The places rise with the positions: the first at or above the
        // position's with a count of 0 is the record's, if any.
        const std::uint64_t* begin = r.places.get();
        const std::uint64_t* end = begin + r.length;
        const std::uint64_t* found = std::lower_bound(begin, end, placeOf(position, 0));
        if (found != end && positionOf(*found) == position) {
            at = static_cast<std::int32_t>(found - begin);
            return run;
        }
    }
    return -1;
}

bool D88Image::joinRuns(std::int32_t run, std::int32_t from) {
    Run& r = runs_[run];
    Run& f = runs_[from];
    const std::int32_t own = r.length;
    if (!growRun(r, own + f.length)) return false;
    const auto n = static_cast<std::size_t>(f.length);
    const auto at = static_cast<std::size_t>(own);
    std::memcpy(r.places.get() + at, f.places.get(), n * sizeof(std::uint64_t));
    sortEntries(r.index.get(), r.index.get() + own);
    std::memcpy(r.index.get() + at, f.index.get(), n * sizeof(IndexEntry));
    mergeEntries(r.index.get(), r.index.get() + own, r.index.get() + own + f.length);
    r.length += f.length;
    r.next = f.next;
    r.ended = f.ended;
    runRecords_ += own + f.length;
    dropRun(from);
    return true;
}

std::uint32_t D88Image::examineRecord(std::int64_t position, std::int64_t trackFirst, RecordFields& fields) {
    ++recordsExamined_;
    std::uint8_t spare[kRecordHeader];
    const std::uint8_t* const header = headerAt(position, trackFirst, spare);
    if (!header) return 0;
    // C, H, R, N and the sector count lead the header (8 bytes are
    // copied), the data size ends it: copied out, they are read from the
    // copies.
    std::uint8_t lead[8];
    std::uint8_t dataSize[2];
    std::memcpy(lead, header, sizeof lead);
    std::memcpy(dataSize, header + d88layout::kDataSizeField, sizeof dataSize);
    fields.key = keyOf(lead[0], lead[1], lead[2], lead[3]);
    fields.count = common::le16(lead + d88layout::kSectorCountField);
    fields.dataSize = common::le16(dataSize);
    return fields.count;
}

std::int32_t D88Image::walkNewRun(std::int64_t first) {
    std::int32_t slot = 0;
    for (std::int32_t run = 0; run < kRuns; ++run) {
        if (runs_[run].length == 0) {
            slot = run;
            break;
        }
        if (runs_[run].lastUse < runs_[slot].lastUse) slot = run;
    }
    dropRun(slot);
    Run& r = runs_[slot];
    // A run that holds no record may still say how the walk that left it
    // ended (a walk of nothing): the new walk starts afresh.
    r.length = 0;
    r.ended = false;
    r.lastUse = ++useClock_;
    std::int64_t position = first;
    // The runs by their first records, passed as the walk goes on: the
    // records of a walk lie at growing positions (each at least a header
    // past the one before), so the run that begins at a record, if any, is
    // the first not passed yet.
    // nextStart is where the first of them begins (past every position
    // when none is left), so that a record before it costs one test.
    constexpr std::int64_t kNoStart = INT64_MAX;
    std::int32_t nextHead = headsAfter(first);
    auto startOf = [&](std::int32_t k) { return k < headCount_ ? positionAt(runs_[heads_[k]], 0) : kNoStart; };
    std::int64_t nextStart = startOf(nextHead);
    RecordFields fields{};
    std::uint32_t count = 0;
    // Whether the keys have come in order so far: the records of a plain
    // track do, and then their index needs no sort.
    std::uint32_t lastKey = 0;
    bool inOrder = true;
    // The walk examines no more than the count it has just read.
    do {
        if (position >= nextStart) {
            while (nextStart < position) nextStart = startOf(++nextHead);
            // A record that begins another run: the rest of this walk is
            // that run's records, so they are not walked again.
            if (nextStart == position && r.length > 0) {
                const std::int32_t other = heads_[nextHead];
                if (std::int64_t{r.length} + runs_[other].length <= kRunBudget) {
                    if (!joinRuns(slot, other)) {
                        r.length = 0;
                        return -1;
                    }
                    enterHead(slot);
                    keepBudget(slot);
                    return slot;
                }
            }
        }
        count = examineRecord(position, first, fields);
        if (count == 0) {
            r.ended = true;
            break;
        }
        if (r.length == r.capacity && !growRun(r, r.length + 1)) {
            r.length = 0;
            return -1;
        }
        appendRecord(r, position, fields);
        if (fields.key < lastKey) inOrder = false;
        lastKey = fields.key;
        position = r.next;
    } while (static_cast<std::uint32_t>(r.length) < count);
    r.next = position;
    if (!inOrder) sortEntries(r.index.get(), r.index.get() + r.length);
    runRecords_ += r.length;
    if (r.length > 0) enterHead(slot);
    keepBudget(slot);
    return slot;
}

bool D88Image::walkRunOn(std::int32_t run, std::int32_t start) {
    Run& r = runs_[run];
    const std::int32_t from = r.length;
    bool stored = true;
    RecordFields fields{};
    while (!r.ended) {
        const std::uint32_t count = examineRecord(r.next, positionAt(r, start), fields);
        if (count == 0) {
            r.ended = true;
            break;
        }
        if (r.length >= kRunBudget || !growRun(r, r.length + 1)) {
            stored = false;
            break;
        }
        appendRecord(r, r.next, fields);
        // The walk from `start` has now examined length - start records.
        if (static_cast<std::uint32_t>(r.length - start) >= count) break;
    }
    sortEntries(r.index.get() + from, r.index.get() + r.length);
    mergeEntries(r.index.get(), r.index.get() + from, r.index.get() + r.length);
    // The run reaches further now (its first record, and so its place
    // among the heads, is where it was).
    if (r.length > from) refreshReach(headsAfter(positionAt(r, 0)) - 1);
    runRecords_ += r.length - from;
    keepBudget(run);
    return stored;
}

std::int32_t D88Image::walkEnd(std::int32_t run, std::int32_t start) {
    // Each turn examines the next record of the walk, stored or walked on;
    // the count of at most 65,535 ends the walk within that many.
    const Run& r = runs_[run];
    for (std::int32_t j = start;;) {
        // Through the records stored (walkRunOn may move them, so they are
        // taken again after it): the walk ends at the first whose count is
        // not above the records examined up to and including it.
        const std::uint64_t* const places = r.places.get();
        for (; j < r.length; ++j) {
            if (std::int64_t{j} - start + 1 >= countOf(places[place(j)])) return j;
        }
        if (r.ended) return j - 1;
        if (!walkRunOn(run, start)) return -1;
        if (j == r.length) return j - 1;  // it ended right there
    }
}

bool D88Image::locateWalk(std::int32_t track, std::int64_t first, TrackWalk& walk) {
    if (runsFailed_) return false;
    TrackWalk& known = trackWalks_[track];
    if (known.era == walkEra_ && known.run != kNoWalk && known.first == first) {
        if (known.run >= 0) runs_[known.run].lastUse = ++useClock_;
        walk = known;
        return true;
    }
    std::int32_t at = 0;
    std::int32_t run = runHolding(first, at);
    if (run < 0) {
        run = walkNewRun(first);
        at = 0;
    }
    if (run < 0) return false;
    if (runs_[run].length == 0) {
        // The track's first header is cut short or states a count of 0.
        walk = {kNothingExamined, first, first, walkEra_};
        trackWalks_[track] = walk;
        return true;
    }
    runs_[run].lastUse = ++useClock_;
    std::int32_t last = walkEnd(run, at);
    if (last < 0 && !runsFailed_) {
        // The run has grown past the budget: the walk gets a run of its own.
        dropRun(run);
        run = walkNewRun(first);
        if (run < 0) return false;
        at = 0;
        last = walkEnd(run, 0);
    }
    if (last < 0) return false;
    walk = {run, positionAt(runs_[run], at), positionAt(runs_[run], last), walkEra_};
    trackWalks_[track] = walk;
    return true;
}
