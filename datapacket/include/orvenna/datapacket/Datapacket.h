// The XML datapacket: reading one into a stored table, writing a table as one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/recordset/StoredTable.h"
#include "orvenna/text/Error.h"

namespace orvenna::datapacket {

// A datapacket that cannot be read, or a table that cannot be written, with the message the
// user sees ("Mismatch in datapacket.", "Invalid field type.", ...).
class DatapacketError : public text::Error {
 public:
  using Error::Error;
};

// The catalogue writes the single-byte form (code-page bytes, no encoding declared); the
// UTF-8 form declares its encoding and converts every attribute name and value.
enum class PacketForm { SingleByte, Utf8 };

// The whole table as datapacket text. With an empty change log the live records are written
// in `order` (record numbers, 1-based; the table's default order), or in storage order when
// `order` is null; with a non-empty change log every stored version is written in storage
// order with its state. Never changes the table.
std::string WriteXmlDatapacket(const recordset::StoredTable& table,
                               PacketForm form = PacketForm::SingleByte,
                               const std::vector<int>* order = nullptr);

// The text the table gives once its change log is merged, built without merging it: no
// CHANGE_LOG, and the live records in `order` (the default order) without their states.
std::string WriteMergedXmlDatapacket(const recordset::StoredTable& table, PacketForm form,
                                     const std::vector<int>& order);

// The single-byte text of WriteXmlDatapacket with its rows numbered from 0 in the order
// written: the first attribute `attribute` of each row takes the row's number (added last
// when the row has none), and AUTOINCVALUE the number of rows (added last when missing).
std::string WriteNumberedXmlDatapacket(const recordset::StoredTable& table,
                                       std::string_view attribute,
                                       const std::vector<int>* order = nullptr);

// Takes a text piece by piece, in order: on one thread at a time, not always the same one.
using TextSink = std::function<void(std::string_view piece)>;

// Which of the texts above a write gives.
struct PacketWrite {
  PacketForm form = PacketForm::SingleByte;
  bool merged = false;                       // as WriteMergedXmlDatapacket
  std::optional<std::string_view> numbered;  // as WriteNumberedXmlDatapacket (single-byte)
  const std::vector<int>* order = nullptr;
};

// The text of one of the writes above given to sink piece by piece rather than whole, so that
// a large table is written without its text in memory. A failure may come after some pieces.
void WriteXmlDatapacketTo(const recordset::StoredTable& table, const PacketWrite& write,
                          const TextSink& sink);

// Reads an XML datapacket; raises DatapacketError with the reader's message on bad input.
// A binary datapacket is recognised and refused.
recordset::StoredTable ReadXmlDatapacket(std::string_view bytes);

// How a read spreads a large ROWDATA element over threads: from parallelFrom bytes on, its
// rows, split at row boundaries into two chunks a worker and of at least chunkBytes, are read
// on up to `threads` workers (0: one per core; 1: none) and merged in order. The table and
// any error are those of a read on one thread.
struct ReadOptions {
  unsigned threads = 0;
  size_t parallelFrom = size_t{16} << 20;
  size_t chunkBytes = size_t{1} << 20;
};
recordset::StoredTable ReadXmlDatapacket(std::string_view bytes, const ReadOptions& options);

// The text of a 64-bit float as the writer spells it: 16 significant digits, "." as the
// separator, "+INF", "-INF", "+NAN" or "-NAN" when not finite.
std::string FormatFloat(double value);

}  // namespace orvenna::datapacket
