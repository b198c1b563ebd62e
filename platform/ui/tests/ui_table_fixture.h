#pragma once
// Widgets over small real tables: the components started as a program has
// them, a table shaped like the collection's issues table, a window the
// controls live in (shown offscreen and active, so focus moves), and
// helpers that act as the user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/table/vantrel_table.h"
#include "engine/components/tests/session_fixture.h"
#include "platform/dataset/data_set/data_source.h"
#include "platform/rtl/exception_handler.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace ui {

class UiTableTest : public vantrel::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        window_ = std::make_unique<QWidget>();
        window_->setLayout(new QVBoxLayout);
        elsewhere_ = new QLineEdit(window_.get());
        window_->layout()->addWidget(elsewhere_);
        window_->resize(400, 300);
    }
    void TearDown() override {
        window_.reset();
        sources_.clear();
        tables_.clear();
        SessionTest::TearDown();
    }

    dataset::TComponentPtr<vantrel::TVantrelTable> NewTable(const std::string& name) {
        auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
        table->SetDatabaseName(dir_.Dir());
        table->SetTableName(name);
        return table;
    }

    // comic: ID, Books, IssueNo, IssueNoV, Type, Notes (memo), Synopsis
    // (formatted memo), Autographed, Date, Pages, Cover (graphic); index
    // ByBooks (Books;IssueNo).
    vantrel::TVantrelTable& Issues(const std::vector<std::pair<std::string, int>>& rows, bool exclusive = false) {
        auto table = NewTable("comic");
        table->SetExclusive(exclusive);
        table->FieldDefs().Add("ID", dataset::ftAutoInc);
        table->FieldDefs().Add("Books", dataset::ftString, 50);
        table->FieldDefs().Add("IssueNo", dataset::ftInteger);
        table->FieldDefs().Add("IssueNoV", dataset::ftString, 10);
        table->FieldDefs().Add("Type", dataset::ftString, 10);
        table->FieldDefs().Add("Notes", dataset::ftMemo);
        table->FieldDefs().Add("Synopsis", dataset::ftFmtMemo);
        table->FieldDefs().Add("Autographed", dataset::ftBoolean);
        table->FieldDefs().Add("Date", dataset::ftDate);
        table->FieldDefs().Add("Pages", dataset::ftInteger);
        table->FieldDefs().Add("Cover", dataset::ftGraphic);
        table->IndexDefs().Add("", "ID", dataset::ixPrimary | dataset::ixUnique);
        table->IndexDefs().Add("ByBooks", "Books;IssueNo", dataset::ixCaseInsensitive);
        table->CreateTable();
        table->SetIndexName("ByBooks");
        table->Open();
        for (const auto& [books, no] : rows) {
            table->Append();
            table->FieldByName("Books").SetAsString(books);
            table->FieldByName("IssueNo").SetAsInteger(no);
            table->FieldByName("IssueNoV").SetAsString(std::to_string(no));
            table->Post();
        }
        table->First();
        tables_.push_back(std::move(table));
        return *tables_.back();
    }

    dataset::TDataSource& SourceOf(dataset::TDataSet& dataSet) {
        auto source = dataset::MakeComponent<dataset::TDataSource>();
        source->SetDataSet(&dataSet);
        sources_.push_back(std::move(source));
        return *sources_.back();
    }

    // Shows the window and makes it active, so that focus can move.
    void ShowWindow() {
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    template <class W>
    W* Add(W* widget) {
        window_->layout()->addWidget(widget);
        widget->show();
        return widget;
    }
public:
    // Typed characters, each a key press and release carrying its text.
    static void Type(QWidget* widget, const QString& text) {
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(widget, &release);
        }
    }
    static void Key(QWidget* widget, Qt::Key key) { QTest::keyClick(widget, key); }

protected:
    // Focus into a control, and on to another one (leaving it).
    static void Enter(QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(widget->hasFocus());
    }
    // `refused`: the control takes the focus back (its value was refused).
    void Leave(bool refused = false) {
        elsewhere_->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(elsewhere_->hasFocus(), !refused);
    }

    // The messages the application's exception handler got.
    std::vector<std::string> errors_;
    rtl::TScopedExceptionHandler handler_{[this](rtl::TObject*, std::exception_ptr error) {
        errors_.push_back(rtl::ExceptionMessage(error));
    }};
    TScriptedPrompts prompts_;
    TScopedPrompts promptsScope_{prompts_};

    std::unique_ptr<QWidget> window_;
    QLineEdit* elsewhere_ = nullptr;
    std::vector<dataset::TComponentPtr<dataset::TDataSource>> sources_;
    std::vector<dataset::TComponentPtr<vantrel::TVantrelTable>> tables_;
};

}  // namespace ui
