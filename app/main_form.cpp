#include "app/main_form.h"

#include <QGuiApplication>
#include <QScreen>

namespace panelvault {
namespace {
constexpr const char* kDatabaseName = "ComicData";
}

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      ComicData_(dataset::MakeComponent<vantrel::TVantrelDatabase>()),
      TableBooks_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      DataBooks_(dataset::MakeComponent<dataset::TDataSource>()),
      TableComics_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      TableTrades_(dataset::MakeComponent<vantrel::TVantrelTable>()),
      QueryLookup_(dataset::MakeComponent<vantrel::TVantrelQuery>()) {
    setObjectName("MainForm");
    setWindowTitle("Panelvault 4.0");
    setMaximumSize(800, 600);
    resize(800, 600);
    setProperty("helpContext", 110);

    ComicData_->SetDatabaseName(kDatabaseName);
    TableBooks_->SetDatabaseName(kDatabaseName);
    TableBooks_->SetTableName("books.dat");
    TableBooks_->SetIndexName("Stats");
    DataBooks_->SetDataSet(TableBooks_.get());
    TableComics_->SetDatabaseName(kDatabaseName);
    TableComics_->SetTableName("comic.dat");
    TableComics_->SetIndexName("BookIndex");
    TableComics_->SetMasterSource(DataBooks_.get());
    TableComics_->SetMasterFields("Books");
    TableTrades_->SetDatabaseName(kDatabaseName);
    TableTrades_->SetTableName("trades.dat");
    QueryLookup_->SetDatabaseName(kDatabaseName);
}

TMainForm::~TMainForm() {
    help_.reset();
    TableComics_->Close();
    TableBooks_->Close();
    QueryLookup_->Close();
}

void TMainForm::ShowMainWindow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

}  // namespace panelvault
