// The map panel's settings, remembered, and their dialog.
#include "orvenna/app/MapSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "orvenna/app/Coordinates.h"
#include "orvenna/app/Settings.h"
#include "orvenna/app/Translation.h"
#include "orvenna/preview/Tiles.h"
#include "orvenna/text/Error.h"

namespace orvenna::app {
namespace {

// Carries the map panel's preferences between the settings store, a plain value and the dialog.
// Loading fills a MapPreferences from the keys below and passes it through Problem(), which
// decides whether the value may be used at all. The dialog edits a copy, rebuilds a value from its
// widgets in Preferences() and asks the same Problem() before it lets itself close. Saving writes
// a value without checking it, so an unusable one is noticed at the next load, which then falls
// back to defaults.
constexpr char kProviderKey[] = "map/provider";
constexpr char kTileTemplateKey[] = "map/tileTemplate";
constexpr char kTileAttributionKey[] = "map/tileAttribution";
constexpr char kClassicKeyKey[] = "map/classicKey";
constexpr char kClassicScriptKey[] = "map/classicScriptAddress";
constexpr char kClassicSiteKey[] = "map/classicSiteAddress";
constexpr char kShowOtherMarksKey[] = "map/showOtherMarks";
constexpr char kAllCategoriesKey[] = "map/allCategories";
constexpr char kTileSourceKey[] = "map/tileSource";
constexpr char kMbTilesFileKey[] = "map/mbTilesFile";
constexpr char kTileCacheKey[] = "map/tileCacheMegabytes";
constexpr char kMbTilesName[] = "mbtiles";
constexpr char kWebName[] = "web";
constexpr char kTileMapName[] = "tiles";
constexpr char kClassicName[] = "classic";

// The classic page puts its settings into attributes and a script address unescaped, as it
// always has; values that would end them early never reach it.
bool IsPlainAttributeText(const QString& text) {
  // Space (0x20) to tilde (0x7E) passes, less the four characters of markup; a letter such as é
  // (0xE9) is refused. An empty text passes, so leaving the classic key blank is no problem.
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == '"' || c == '<' || c == '>' || c == '&') {
      return false;
    }
  }
  return true;
}

// The tile template's own test serves for every address here. With secureOnly the scheme must also
// be https, in upper or lower case.
bool IsWebAddress(const QString& address, bool secureOnly) {
  const std::string utf8 = address.toStdString();
  if (!preview::IsAcceptedTileTemplate(utf8)) return false;
  return !secureOnly || address.startsWith("https://", Qt::CaseInsensitive);
}

}  // namespace

// The three strings go in by position, as key, script address and site address. They share one
// type, so a changed order would still compile and swap them silently.
preview::MapSettings MapPreferences::ClassicSettings() const {
  return {classicKey.toStdString(), classicScriptAddress.toStdString(),
          classicSiteAddress.toStdString()};
}

// Gives the message for the first rule that is broken, or an empty string when all hold. The
// address, key and cache rules apply whichever map is chosen: a bad classic script address is a
// problem even while the tile map is in use.
QString MapPreferences::Problem() const {
  if (!IsWebAddress(tileTemplate, false)) {
    return QObject::tr("The tile address must be an http or https address.");
  }
  if (!IsPlainAttributeText(classicKey)) {
    return QObject::tr("The classic map key may hold only printable ASCII without \" < > &.");
  }
  if (!IsWebAddress(classicScriptAddress, true) || !IsPlainAttributeText(classicScriptAddress)) {
    return QObject::tr("The classic map script address must be an https address.");
  }
  if (!IsWebAddress(classicSiteAddress, false) || !IsPlainAttributeText(classicSiteAddress) ||
      classicSiteAddress.endsWith('/')) {
    return QObject::tr(
        "The classic map site address must be an http or https address without a final /.");
  }
  // Only a missing name is caught here. Whether the file opens is tried in the dialog's accept(),
  // so loading the preferences does not touch the file.
  if (tileSource == TileSource::MbTiles && mbTilesFile.isEmpty()) {
    return QObject::tr("Choose the MBTiles file of the offline tiles.");
  }
  if (tileCacheMegabytes < kMinCacheMegabytes || tileCacheMegabytes > kMaxCacheMegabytes) {
    return QObject::tr("The tile cache may hold from %1 to %2 MB.")
        .arg(kMinCacheMegabytes)
        .arg(kMaxCacheMegabytes);
  }
  return {};
}

// Each fallback comes from a default-constructed MapPreferences, so a key that was never written
// reads as the built-in default.
MapPreferences LoadMapPreferences() {
  const MapPreferences defaults;
  MapPreferences p;
  // Only the exact stored word selects the classic map; a missing or unknown word means the tile
  // map. The tile source below is read the same way.
  p.provider = settings::Value(kProviderKey).toString() == kClassicName
                   ? MapPreferences::Provider::ClassicWebMap
                   : MapPreferences::Provider::TileMap;
  p.tileTemplate = settings::Value(kTileTemplateKey, defaults.tileTemplate).toString();
  p.tileAttribution = settings::Value(kTileAttributionKey, defaults.tileAttribution).toString();
  p.classicKey = settings::Value(kClassicKeyKey, defaults.classicKey).toString();
  p.classicScriptAddress =
      settings::Value(kClassicScriptKey, defaults.classicScriptAddress).toString();
  p.classicSiteAddress = settings::Value(kClassicSiteKey, defaults.classicSiteAddress).toString();
  p.showOtherMarks = settings::Value(kShowOtherMarksKey, defaults.showOtherMarks).toBool();
  p.allCategories = settings::Value(kAllCategoriesKey, defaults.allCategories).toBool();
  p.tileSource = settings::Value(kTileSourceKey).toString() == kMbTilesName
                     ? MapPreferences::TileSource::MbTiles
                     : MapPreferences::TileSource::Web;
  // A missing name reads as empty. Together with a stored "mbtiles" source that fails Problem(),
  // and the defaults are used.
  p.mbTilesFile = settings::Value(kMbTilesFileKey).toString();
  // Text that is no number becomes 0 here and is then judged by the range check in Problem().
  p.tileCacheMegabytes = settings::Value(kTileCacheKey, defaults.tileCacheMegabytes).toInt();
  // A hand-edited file must not put an unusable address into a page.
  if (!p.Problem().isEmpty()) {
    // One bad value discards all the addresses, the key, the provider, the tile source and the
    // cache size together. The two switches are kept because either value of a bool is valid. The
    // store itself is not rewritten, so the bad value stays there until the next save.
    MapPreferences tilesOnly = defaults;
    tilesOnly.showOtherMarks = p.showOtherMarks;
    tilesOnly.allCategories = p.allCategories;
    return tilesOnly;
  }
  return p;
}

// The words written for the provider and the tile source are those LoadMapPreferences compares
// with. Changing one of the constants makes stored choices read as the other option.
void SaveMapPreferences(const MapPreferences& p) {
  settings::SetValue(kProviderKey, p.provider == MapPreferences::Provider::ClassicWebMap
                                       ? kClassicName
                                       : kTileMapName);
  settings::SetValue(kTileTemplateKey, p.tileTemplate);
  settings::SetValue(kTileAttributionKey, p.tileAttribution);
  settings::SetValue(kClassicKeyKey, p.classicKey);
  settings::SetValue(kClassicScriptKey, p.classicScriptAddress);
  settings::SetValue(kClassicSiteKey, p.classicSiteAddress);
  settings::SetValue(kShowOtherMarksKey, p.showOtherMarks);
  settings::SetValue(kAllCategoriesKey, p.allCategories);
  settings::SetValue(kTileSourceKey,
                     p.tileSource == MapPreferences::TileSource::MbTiles ? kMbTilesName : kWebName);
  settings::SetValue(kMbTilesFileKey, p.mbTilesFile);
  settings::SetValue(kTileCacheKey, p.tileCacheMegabytes);
}

// The copy in base_ carries the preferences that have no widget here, showOtherMarks and
// allCategories, through to Preferences().
MapSettingsDialog::MapSettingsDialog(const MapPreferences& preferences, QWidget* parent)
    : QDialog(parent), base_(preferences) {
  setObjectName("MapSettingsDialog");
  setWindowTitle(tr("Map Settings"));
  auto* form = new QFormLayout;
  // Both helpers append a row to the form, so the order of the calls is the order on screen.
  auto line = [&](const char* name, const QString& value, const QString& label) {
    auto* edit = new QLineEdit(value, this);
    edit->setObjectName(name);
    edit->setMinimumWidth(360);
    form->addRow(label, edit);
    return edit;
  };
  // A choice of two, the second taken when `second`.
  auto choice = [&](const char* name, const QString& first, const QString& other, bool second,
                    const QString& label) {
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    box->addItems({first, other});
    // The bool becomes the index: false is 0, true is 1. Preferences() and the browse button rely
    // on index 1 being the second choice.
    box->setCurrentIndex(second);
    form->addRow(label, box);
    return box;
  };
  provider_ = choice("provider", tr("Map with tiles"), tr("Classic web map"),
                     preferences.provider == MapPreferences::Provider::ClassicWebMap, tr("Map:"));
  tileTemplate_ = line("tileTemplate", preferences.tileTemplate, tr("Tile address:"));
  tileAttribution_ = line("tileAttribution", preferences.tileAttribution, tr("Tile attribution:"));
  tileSource_ = choice("tileSource", tr("From the tile address"), tr("From an MBTiles file"),
                       preferences.tileSource == MapPreferences::TileSource::MbTiles, tr("Tiles:"));
  mbTilesFile_ = new QLineEdit(preferences.mbTilesFile, this);
  mbTilesFile_->setObjectName("mbTilesFile");
  auto* browse = new QPushButton(tr("Browse..."), this);
  browse->setObjectName("browseMbTiles");
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getOpenFileName(
        this, tr("MBTiles File"), mbTilesFile_->text(), tr("MBTiles files (*.mbtiles)"));
    // A cancelled file dialog returns an empty name; both the old name and the tile source then
    // stay as they were.
    if (file.isEmpty()) return;
    mbTilesFile_->setText(file);
    // Picking a file also switches the source to it, so the choice takes effect without a second
    // step.
    tileSource_->setCurrentIndex(1);
  });
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(mbTilesFile_, 1);
  fileRow->addWidget(browse);
  form->addRow(tr("MBTiles file:"), fileRow);
  tileCacheSize_ = new QSpinBox(this);
  tileCacheSize_->setObjectName("tileCacheSize");
  // The range must come before the value: a spin box starts with 0 to 99 and clamps to it, so 500
  // set first would become 99.
  tileCacheSize_->setRange(MapPreferences::kMinCacheMegabytes, MapPreferences::kMaxCacheMegabytes);
  tileCacheSize_->setSuffix(tr(" MB"));
  tileCacheSize_->setValue(preferences.tileCacheMegabytes);
  form->addRow(tr("Tile cache size:"), tileCacheSize_);
  classicKey_ = line("classicKey", preferences.classicKey, tr("Classic map key:"));
  classicScript_ =
      line("classicScriptAddress", preferences.classicScriptAddress, tr("Classic script address:"));
  classicSite_ =
      line("classicSiteAddress", preferences.classicSiteAddress, tr("Classic site address:"));
  notation_ = new QComboBox(this);
  notation_->setObjectName("notation");
  for (geo::Notation notation : geo::kNotations) {
    notation_->addItem(NotationCaption(notation), static_cast<int>(notation));
  }
  // The enum value is used as the index, which holds only while kNotations lists the notations in
  // the order of their values, from 0.
  notation_->setCurrentIndex(static_cast<int>(CoordinateNotation::Instance().Current()));
  form->addRow(tr("Coordinates:"), notation_);

  problem_ = new QLabel(this);
  problem_->setObjectName("problem");
  problem_->setStyleSheet("color: #b00000");
  problem_->setWordWrap(true);
  problem_->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &MapSettingsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MapSettingsDialog::reject);
  // The outer layout belongs to the dialog and takes over the form, which was made without a
  // parent.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
}

// The notation is no part of MapPreferences, so it has to be asked for separately from
// Preferences().
geo::Notation MapSettingsDialog::ChosenNotation() const {
  return static_cast<geo::Notation>(notation_->currentData().toInt());
}

// Addresses and the file name lose surrounding spaces, as pasted text often has them. The key and
// the attribution are taken exactly as typed.
MapPreferences MapSettingsDialog::Preferences() const {
  MapPreferences p = base_;
  p.provider = provider_->currentIndex() == 1 ? MapPreferences::Provider::ClassicWebMap
                                              : MapPreferences::Provider::TileMap;
  p.tileTemplate = tileTemplate_->text().trimmed();
  p.tileAttribution = tileAttribution_->text();
  p.classicKey = classicKey_->text();
  p.classicScriptAddress = classicScript_->text().trimmed();
  p.classicSiteAddress = classicSite_->text().trimmed();
  p.tileSource = tileSource_->currentIndex() == 1 ? MapPreferences::TileSource::MbTiles
                                                  : MapPreferences::TileSource::Web;
  p.mbTilesFile = mbTilesFile_->text().trimmed();
  p.tileCacheMegabytes = tileCacheSize_->value();
  return p;
}

// Runs at each press of OK and closes the dialog only when nothing is wrong. It stores nothing;
// the result is read through Preferences().
void MapSettingsDialog::accept() {
  const MapPreferences p = Preferences();
  QString problem = p.Problem();
  if (problem.isEmpty() && p.tileSource == MapPreferences::TileSource::MbTiles) {
    try {
      // The file is opened only to see whether that throws, and is closed again at the end of the
      // block. The name is known not to be empty, since Problem() has already passed.
      preview::MbTilesFile file(QFile::encodeName(p.mbTilesFile).toStdString());
    } catch (const std::exception& e) {
      problem = TranslatedMessage(text::MessageOf(e));
    }
  }
  if (!problem.isEmpty()) {
    problem_->setText(problem);
    problem_->show();
    return;
  }
  QDialog::accept();
}

}  // namespace orvenna::app
