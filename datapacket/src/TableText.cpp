// A table's datapacket text: loading, saving, merging.
#include "orvenna/datapacket/TableText.h"

#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/Files.h"

namespace orvenna::datapacket {
namespace {

using recordset::TRecordTable;

// Shorter texts cannot be a datapacket of any form.
constexpr size_t kShortestPacket = 22;

// With a change log the writer takes every record in stored sequence and ignores any order, so the
// default order is computed only when the log is empty. Its entries are record numbers counted
// from 1.
std::string TextOf(TRecordTable& table, const std::string_view* numbered = nullptr) {
  const auto& stored = table.Stored();
  std::vector<int> order;
  if (stored.changeLog.empty()) order = table.DefaultOrder();
  const std::vector<int>* rows = stored.changeLog.empty() ? &order : nullptr;
  if (numbered) return WriteNumberedXmlDatapacket(stored, *numbered, rows);
  return WriteXmlDatapacket(stored, PacketForm::SingleByte, rows);
}

// Writes the text to the file as it is made, and has the system start putting it on disk
// every few megabytes, so that little is left to wait for when the file is synced.
void WriteTo(text::StagedFile& file, const recordset::StoredTable& stored, const PacketWrite& write,
             const TextSink* seen = nullptr) {
  constexpr size_t kWritebackEvery = size_t{32} << 20;
  size_t unsynced = 0;
  // Large tables have their rows made on several threads, and whichever one is giving chunks calls
  // this lambda. Calls come one at a time and in text order, so unsynced needs no lock, but seen
  // must not depend on which thread runs it.
  WriteXmlDatapacketTo(stored, write, [&](std::string_view piece) {
    file.Write(piece);
    if (seen) (*seen)(piece);
    unsynced += piece.size();
    // Pieces are not split, so the count may pass the limit: 31 MiB followed by a 2 MiB piece
    // starts writeback at 33 MiB, and counting restarts from zero.
    if (unsynced >= kWritebackEvery) {
      file.StartWriteback();
      unsynced = 0;
    }
  });
}

// Opens the table on a datapacket; on any failure the table ends closed and empty.
void OpenOnText(TRecordTable& table, std::string_view text) {
  try {
    table.OpenOn(ReadXmlDatapacket(text));
  } catch (...) {
    table.CloseAndDiscard();
    throw;
  }
}

}  // namespace

void LoadPacketFile(TRecordTable& table, const std::string& path) {
  // Taken before Close, because the empty-file branch depends on the state the table had on entry.
  bool wasOpen = table.Active();
  table.Close();
  text::FileBytes bytes;
  try {
    bytes = text::ReadFileBytes(path);
  } catch (...) {
    table.CloseAndDiscard();
    throw;
  }
  // An empty file reopens a table that was open and can reopen; for others it is an error.
  if (bytes.View().empty()) {
    if (wasOpen && table.CanReopen()) {
      table.Reopen();
      return;
    }
    throw table.Error(text::Message(recordset::kMissingData));
  }
  OpenOnText(table, bytes.View());
}

std::optional<recordset::StoredTable> ReadPacketFile(const std::string& path) {
  const text::FileBytes bytes = text::ReadFileBytes(path);
  // Only an empty file gives nullopt; a failed read or parse throws.
  if (bytes.View().empty()) return std::nullopt;
  return ReadXmlDatapacket(bytes.View());
}

std::string PacketText(TRecordTable& table) {
  if (!table.Active()) return {};
  // Must precede TextOf, which reads the stored records, or the text would lack the edit.
  table.CompletePendingEdit();
  return TextOf(table);
}

std::string NumberedPacketText(TRecordTable& table, std::string_view attribute) {
  if (!table.Active()) return {};
  table.CompletePendingEdit();
  return TextOf(table, &attribute);
}

void SavePacketFile(TRecordTable& table, const std::string& path) {
  if (!table.Active()) return;
  table.CompletePendingEdit();
  const auto& stored = table.Stored();
  std::vector<int> order;
  if (stored.changeLog.empty()) order = table.DefaultOrder();
  PacketWrite write;
  write.order = stored.changeLog.empty() ? &order : nullptr;
  text::StagedFile file(path);
  WriteTo(file, stored, write);
  // Reached only once the whole text is written; an exception on the way skips it.
  file.Commit();
}

std::string MergedPacketText(TRecordTable& table) {
  if (!table.Active()) return {};
  table.CompletePendingEdit();
  // Needed even with pending changes, since merged text leaves out the change log and its rows
  // follow this order.
  const std::vector<int> order = table.DefaultOrder();
  return WriteMergedXmlDatapacket(table.Stored(), PacketForm::SingleByte, order);
}

// Leaves the commit to the caller. For an inactive table nothing is written and seen is not
// called.
void WriteMergedPacket(TRecordTable& table, text::StagedFile& file, const TextSink& seen) {
  if (!table.Active()) return;
  table.CompletePendingEdit();
  const std::vector<int> order = table.DefaultOrder();
  PacketWrite write;
  write.merged = true;
  write.order = &order;
  WriteTo(file, table.Stored(), write, &seen);
}

void SetPacketText(TRecordTable& table, std::string_view text) {
  // Comes before the checks, so empty text simply clears the table, and a text of 1 to 21 bytes
  // throws with the old contents already discarded.
  table.CloseAndDiscard();
  if (text.empty()) return;
  if (text.size() < kShortestPacket) {
    throw DatapacketError(text::Message(text::Form("Invalid data packet")));
  }
  OpenOnText(table, text);
}

}  // namespace orvenna::datapacket
