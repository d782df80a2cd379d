// Renumbering the marks.
#include "orvenna/catalogue/Reindex.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "orvenna/catalogue/Errors.h"
#include "orvenna/datapacket/TableText.h"

namespace orvenna::catalogue {

void ReindexMarks(recordset::TRecordTable& marks) {
  recordset::LinksSuspension suspended(marks);
  // A closed table has no text to renumber; the message is the one its empty text gave.
  if (!marks.Active()) {
    throw CatalogueError(text::Message(text::Form("Document is empty (line 1)")));
  }
  datapacket::SetPacketText(marks, datapacket::NumberedPacketText(marks, "id"));
  // The text and the table it replaced were as large as the table: give their pages back.
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace orvenna::catalogue
