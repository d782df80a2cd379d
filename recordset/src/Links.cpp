// The data sources and the links between tables.
#include <algorithm>

#include "TableImpl.h"

namespace orvenna::recordset {

// ---- TDataSource -------------------------------------------------------------------------

TDataSource::TDataSource(TRecordTable* table) { SetTable(table); }

TDataSource::~TDataSource() {
  // Runs while the links are still attached, so they hear that the table is gone before SourceGone
  // reaches them.
  SetTable(nullptr);
  std::vector<DataLink*> links = links_;
  // Cleared before the calls, which run over the copy, so a link that detaches itself in
  // SourceGone does not disturb the loop. SourceGone makes a bookmark list forget this source;
  // otherwise its destructor would later call Detach on a destroyed object.
  links_.clear();
  for (DataLink* l : links) {
    if (auto* bound = dynamic_cast<SourceBoundLink*>(l)) bound->SourceGone();
  }
}

void TDataSource::SetTable(TRecordTable* table) {
  if (table_ == table) return;
  if (table_) {
    auto& s = table_->impl_->sources;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  }
  table_ = table;
  if (table_) table_->impl_->sources.push_back(this);
  // Sent last, when both tables' source lists and table_ already agree, so a link that asks for
  // the table gets the new one. Setting the same table again sends nothing.
  Notify(LinkEvent::ActiveChanged);
}

void TDataSource::Attach(DataLink* link) {
  if (std::find(links_.begin(), links_.end(), link) == links_.end()) links_.push_back(link);
}

void TDataSource::Detach(DataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::Notify(LinkEvent event) {
  // Handlers may attach or detach links, so the loop runs over a copy. The lookup skips a link
  // detached by an earlier handler, which may no longer exist; one attached meanwhile waits for
  // the next event.
  std::vector<DataLink*> links = links_;
  for (DataLink* l : links) {
    if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->OnLinkEvent(event);
  }
}

// ---- TBookmarkList -----------------------------------------------------------------------

struct TBookmarkList::Impl final : SourceBoundLink {
  TDataSource* source;
  std::vector<Bookmark> items;
  TRecordTable::BookmarkBasis basis;  // what the entries were last brought up to date with

  explicit Impl(TDataSource& s) : source(&s) { source->Attach(this); }
  ~Impl() override {
    if (source) source->Detach(this);
  }
  void OnLinkEvent(LinkEvent event) override {
    if (event == LinkEvent::ActiveChanged) items.clear();
  }
  void SourceGone() override {
    source = nullptr;
    items.clear();
  }
  // Forces the refresh even if the stamp is unchanged, so the entries are renewed while the old
  // versions still exist.
  void BeforeVersionsFreed() override { Refresh(true); }
  TRecordTable* Table() const { return source ? source->Table() : nullptr; }
  // Entries of an earlier opening or an earlier view name nothing the user sees any more;
  // after the order changed the entries follow their records.
  void Refresh(bool always = false) {
    TRecordTable* t = Table();
    if (!t || !t->Active()) {
      items.clear();
      return;
    }
    const TRecordTable::BookmarkBasis now = t->CurrentBookmarkBasis();
    // An empty list just adopts the current basis, so the first entry added after a Refresh is
    // measured against the right opening and view.
    if (items.empty()) {
      basis = now;
      return;
    }
    if (now.identity != basis.identity || now.epoch != basis.epoch) {
      items.clear();
    } else if (always || now.stamp != basis.stamp) {
      t->RefreshBookmarks(items);
    }
    basis = now;
  }
  // Binary search by view position; returns the index and whether an equal entry is there.
  std::pair<size_t, bool> Find(const Bookmark& b) const {
    // Needs items in view order. With three entries and b between the last two, mid 1 moves lo to
    // 2, then mid 2 moves hi to 1, giving insertion index 2. On a match, lo = mid and hi = mid - 1
    // end the loop at that entry.
    int lo = 0, hi = static_cast<int>(items.size()) - 1;
    bool found = false;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int c = TRecordTable::OrderBookmarks(items[mid], b);
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) {
          lo = mid;
          found = true;
        }
      }
    }
    return {static_cast<size_t>(lo), found};
  }
};

TBookmarkList::TBookmarkList(TDataSource& source) : impl_(std::make_unique<Impl>(source)) {}
TBookmarkList::~TBookmarkList() = default;

int TBookmarkList::SelectedCount() const {
  impl_->Refresh();
  return static_cast<int>(impl_->items.size());
}

const Bookmark& TBookmarkList::SelectedItem(int index) const {
  impl_->Refresh();
  // Checked after Refresh, which may have emptied the list. The returned reference lasts only
  // until the list next changes.
  if (index < 0 || static_cast<size_t>(index) >= impl_->items.size()) {
    throw ETableError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return impl_->items[index];
}

bool TBookmarkList::CurrentSelected() const {
  impl_->Refresh();
  TRecordTable* t = impl_->Table();
  if (!t) return false;
  Bookmark b = t->CurrentBookmark();
  return !b.empty() && impl_->Find(b).second;
}

bool TBookmarkList::Selected(const Bookmark& bookmark) const {
  impl_->Refresh();
  return !bookmark.empty() && impl_->Find(bookmark).second;
}

void TBookmarkList::SetCurrentSelected(bool selected) {
  impl_->Refresh();
  TRecordTable* t = impl_->Table();
  if (!t) return;
  Bookmark b = t->CurrentBookmark();
  if (b.empty()) return;
  auto [index, found] = impl_->Find(b);
  if (selected && !found) {
    // Inserting at the index from Find keeps the list sorted, which later searches depend on.
    impl_->items.insert(impl_->items.begin() + index, std::move(b));
  } else if (!selected && found) {
    impl_->items.erase(impl_->items.begin() + index);
  }
}

void TBookmarkList::ClearSelection() { impl_->items.clear(); }

void TBookmarkList::DeleteSelected() {
  impl_->Refresh();
  TRecordTable* t = impl_->Table();
  if (!t || impl_->items.empty()) return;
  LinksSuspension suspended(*t);
  // Each entry is removed only after its record's deletion has returned, so if a seek or deletion
  // throws, that entry and the ones before it stay selected.
  while (!impl_->items.empty()) {
    t->SeekBookmark(impl_->items.back());
    t->DeleteRecord();
    impl_->items.pop_back();
  }
}

}  // namespace orvenna::recordset
