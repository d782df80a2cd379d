// The map panel's settings and their dialog.
#pragma once

#include <QDialog>
#include <QString>

#include "orvenna/geo/Notation.h"
#include "orvenna/preview/MapPage.h"
#include "orvenna/preview/MarkMap.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace orvenna::app {

// How the browser panel draws a mark, remembered between sessions with the editor's settings.
struct MapPreferences {
  enum class Provider { TileMap, ClassicWebMap };
  Provider provider = Provider::TileMap;
  QString tileTemplate{QString::fromUtf8(preview::kDefaultTileTemplate)};
  QString tileAttribution{QString::fromUtf8(preview::kDefaultTileAttribution)};
  // The classic page's settings (ASCII in practice; the page is single-byte text).
  QString classicKey{QString::fromUtf8(preview::kDefaultMapKey)};
  QString classicScriptAddress{QString::fromUtf8(preview::kDefaultMapScriptAddress)};
  QString classicSiteAddress{QString::fromUtf8(preview::kDefaultMapSiteAddress)};
  bool showOtherMarks = true;
  bool allCategories = false;  // the marks of every category, not only of the current one
  // Where the tile map's tiles come from: the tile address, through the cache on disk, or an
  // MBTiles file, with no network at all.
  enum class TileSource { Web, MbTiles };
  TileSource tileSource = TileSource::Web;
  QString mbTilesFile;
  static constexpr int kMinCacheMegabytes = 1;
  static constexpr int kMaxCacheMegabytes = 100000;
  int tileCacheMegabytes = 200;  // the most the tile cache keeps on disk

  preview::MapSettings ClassicSettings() const;
  // Why these preferences cannot be used; empty when they can.
  QString Problem() const;
  friend bool operator==(const MapPreferences&, const MapPreferences&) = default;
};

// Stored values that are missing or cannot be used give the defaults.
MapPreferences LoadMapPreferences();
void SaveMapPreferences(const MapPreferences& preferences);

// The map settings: the provider, the tile template and its attribution, where the tiles come
// from and the tile cache's size, the classic page's key and addresses, and the notation of
// coordinates. OK keeps the dialog open while a value cannot be used or the MBTiles file cannot
// be read.
class MapSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit MapSettingsDialog(const MapPreferences& preferences, QWidget* parent = nullptr);

  // What the fields say now.
  MapPreferences Preferences() const;

  QComboBox& Provider() const { return *provider_; }
  QLineEdit& TileTemplate() const { return *tileTemplate_; }
  QLineEdit& TileAttribution() const { return *tileAttribution_; }
  QLineEdit& ClassicKey() const { return *classicKey_; }
  QLineEdit& ClassicScriptAddress() const { return *classicScript_; }
  QLineEdit& ClassicSiteAddress() const { return *classicSite_; }
  QComboBox& TileSource() const { return *tileSource_; }
  QLineEdit& MbTilesFile() const { return *mbTilesFile_; }
  QSpinBox& TileCacheSize() const { return *tileCacheSize_; }
  QLabel& Problem() const { return *problem_; }
  // The notation positions are shown in, in every window.
  QComboBox& Notation() const { return *notation_; }
  geo::Notation ChosenNotation() const;

  void accept() override;

 private:
  MapPreferences base_;
  QComboBox* provider_;
  QLineEdit* tileTemplate_;
  QLineEdit* tileAttribution_;
  QLineEdit* classicKey_;
  QLineEdit* classicScript_;
  QLineEdit* classicSite_;
  QComboBox* tileSource_;
  QLineEdit* mbTilesFile_;
  QSpinBox* tileCacheSize_;
  QComboBox* notation_;
  QLabel* problem_;
};

}  // namespace orvenna::app
