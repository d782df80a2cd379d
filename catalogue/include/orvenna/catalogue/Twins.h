// Marks that may stand for one place twice: near each other, of one kind and alike in name.
#pragma once

#include <string_view>
#include <vector>

#include "orvenna/catalogue/CatalogueWindow.h"
#include "orvenna/catalogue/Find.h"

namespace orvenna::catalogue {

// Where to look and how near twins lie.
struct TwinSearch {
  double withinMetres = 50;     // between first points, on the WGS 84 ellipsoid
  bool wholeCatalogue = false;  // else the current category's marks
  // The nearest pairs kept: a crowd of alike marks in one place makes pairs by the million.
  size_t mostPairs = 10000;
};

// Two marks that may be one: first is the older (the smaller id).
struct TwinPair {
  FoundMark first, second;
  double metres = 0;
};

// Names alike: equal once letter case, spaces and punctuation are set aside, or, when both
// have at least four letters, one letter apart (one inserted, removed or changed; two for
// names of ten letters or more). Code-page texts. Two empty names are not alike.
bool NamesAlike(std::string_view a, std::string_view b);

// The pairs of marks of the same kind whose first points lie within the distance and whose
// names are alike, nearest first (the nearest TwinSearch::mostPairs of them); in the whole
// catalogue only marks that a category shows, and each pair within one category. Marks are put in
// cells of the distance's size, so the search never compares every mark with every other.
std::vector<TwinPair> FindTwinMarks(const CatalogueWindow& window, const TwinSearch& search);

// Deletes the mark, one undo step; false when it is no longer there (changed or deleted
// since it was found).
bool DeleteTwin(CatalogueWindow& window, const FoundMark& mark);
// The first mark takes the second's description and icon where its own are empty, and the
// second goes: one undo step. False, with nothing changed, when either is no longer there.
bool MergeTwins(CatalogueWindow& window, const TwinPair& pair);

}  // namespace orvenna::catalogue
