// A table's datapacket text: loading it, saving it, merging it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/Files.h"

namespace orvenna::datapacket {

// The table operations at the boundary between a table and its datapacket text. The text is
// always the single-byte form; its bytes are never converted between code pages.

// Closes the table and opens it on the datapacket held by the file. A file of 0 bytes
// reopens a table that was open on what it held, and otherwise fails with
// "<table>: Missing data provider or data packet". Any other failure leaves the table closed
// without contents. Raises text::FileError ("Cannot open file ...") when the file cannot be
// read, DatapacketError for a bad datapacket, recordset::ETableError for a binding failure.
void LoadPacketFile(recordset::TRecordTable& table, const std::string& path);

// The stored form a table file holds, read without touching any table; none for a file of 0
// bytes. Raises what LoadPacketFile raises for reading and parsing.
std::optional<recordset::StoredTable> ReadPacketFile(const std::string& path);

// Completes a pending edit and writes the table's text to the file, whole or not at all
// (text::FileError "Cannot create file ..." on failure). A closed table writes nothing and
// makes no file.
void SavePacketFile(recordset::TRecordTable& table, const std::string& path);

// Completes a pending edit and gives the table's text; the empty text for a closed table.
std::string PacketText(recordset::TRecordTable& table);

// PacketText with the rows numbered from 0 in the order the text lists them (see
// WriteNumberedXmlDatapacket); the empty text for a closed table.
std::string NumberedPacketText(recordset::TRecordTable& table, std::string_view attribute);

// Closes the table without keeping its contents and, unless the text is empty, opens it on
// the text. 1 to 21 bytes fail with "Invalid data packet".
void SetPacketText(recordset::TRecordTable& table, std::string_view text);

// Completes a pending edit and gives the text the table will give once its change log is
// merged, without merging it (the empty text for a closed table): a save can build and
// write its files first and merge only once they are on disk.
std::string MergedPacketText(recordset::TRecordTable& table);

// MergedPacketText written to the file as it is made, without the whole text in memory; each
// piece also goes to `seen` (a hash, say). The file is left to its caller to commit; a closed
// table writes nothing.
void WriteMergedPacket(recordset::TRecordTable& table, text::StagedFile& file,
                       const TextSink& seen);

}  // namespace orvenna::datapacket
