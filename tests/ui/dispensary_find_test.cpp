// The calling page's quick-find row: suggestions from the local queue
// database as the operator types, the keys of the fields and their lists,
// and the find itself.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "DbgLogDialog.h"
#include "dispensary_fixture.h"

using namespace Qt::StringLiterals;

namespace rx::test {
namespace {

using Texts = std::vector<QString>;

// The five rows are chosen against each other: S1 and S5 share a code, one code holds a percent
// sign, the tickets share digits and the names are split between two dispensaries. Typed() fills a
// field and returns what Shown() finds open, so a test states a text and its list in one line.
class PageFind : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    struct R {
      const char *sn, *code, *name, *abbr, *dispensary, *ticket;
    };
    const R rows[] = {
        {"S1", "C100", "张三", "zs", "西药房", "12"},
        {"S2", "C101", "张三丰", "zsf", "中药房", "112"},
        {"S3", "D5", "李四", "ls", "中药房", "21"},
        {"S4", "C1%x", "王五", "ww", "中药房", "3"},
        {"S5", "C100", "赵六", "zl", "西药房", "120"},
    };
    for (const R& r : rows) {
      ss_db_param p[] = {ss_db_text(r.sn),   ss_db_text(r.code),       ss_db_text(r.name),
                         ss_db_text(r.abbr), ss_db_text(r.dispensary), ss_db_text(r.ticket)};
      // Six texts fill the six placeholders in order; being bound, a code such as C1%x reaches the
      // table as it stands. The id is 1 in each row, so the sn tells them apart.
      ASSERT_EQ(LocalExecute("insert into zvqy_patient(sn, code, name, abbr, dispensary_name, "
                             "register_time, ticket_number, window, state, id) "
                             "values(?, ?, ?, ?, ?, '2026-03-03 08:00:00', ?, 0, 0, 1)",
                             p, 6),
                1);
    }
  }

  Texts Typed(int field, const QString& text) {
    QLineEdit* edit = page_->FindEdit(field);
    edit->clear();
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
      QTest::keyClicks(edit, text);
    } else {  // the key simulation types ASCII only
      edit->setText(text);
      // setText() does not emit textEdited, the signal of a user's typing, so the page's handler
      // is called by hand.
      page_->OnFindTextEdited(field);
    }
    return Shown(field);
  }
  // The open suggestion list, sorted; empty when it is closed.
  Texts Shown(int field) const {
    QListWidget* list = page_->Suggestions(field);
    Texts out;
    // isHidden() asks about the list itself; isVisible() would also be false whenever the page has
    // not been shown, as in the tests that just call Open().
    if (list->isHidden()) return out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PageFind, CardSuggestionsAreTheCodesThatBeginWithTheTextEachOnce) {
  Open();
  // S1 and S5 both have C100, yet it is listed once. C1%x begins with C1 but not with C10.
  EXPECT_EQ(Typed(C::FIELD_CODE, u"C10"_s), (Texts{u"C100"_s, u"C101"_s}));
  EXPECT_EQ(Typed(C::FIELD_CODE, u"D"_s), Texts{u"D5"_s});
  EXPECT_EQ(Typed(C::FIELD_CODE, u"X"_s), Texts{});
}

TEST_F(PageFind, WildcardsAndQuotesInTheTextAreMatchedAsThemselves) {
  Open();
  EXPECT_EQ(Typed(C::FIELD_CODE, u"C1%"_s), Texts{u"C1%x"_s});
  // Taken as a pattern, C_0 would match C100 and C101, just as C1% above would match them beside
  // C1%x.
  EXPECT_EQ(Typed(C::FIELD_CODE, u"C_0"_s), Texts{});
  EXPECT_EQ(Typed(C::FIELD_TICKET, u"_"_s), Texts{});
  EXPECT_EQ(Typed(C::FIELD_CODE, u"C' or '1'='1"_s), Texts{});
  EXPECT_EQ(value("select count(*) from zvqy_patient"), "5");
}

TEST_F(PageFind, CharactersWhoseSecondByteLooksLikeAWildcardMatchOnlyThemselves) {
  // In GBK the second bytes of 俓 and 俖 are those of the backslash and '_'.
  for (const char* code : {"俓5", "俖5"}) {
    ss_db_param p[] = {ss_db_text(code), ss_db_text(code)};
    ASSERT_EQ(LocalExecute("insert into zvqy_patient(sn, code, name, abbr, dispensary_name, "
                           "register_time, window, state, id) "
                           "values(?, ?, '', '', '西药房', '2026-03-03 08:00:00', 0, 0, 1)",
                           p, 2),
              1);
  }
  Open();
  EXPECT_EQ(Typed(C::FIELD_CODE, u"俓"_s), Texts{u"俓5"_s});
  EXPECT_EQ(Typed(C::FIELD_CODE, u"俖"_s), Texts{u"俖5"_s});
}

TEST_F(PageFind, TicketSuggestionsAreTheTicketsThatContainTheText) {
  Open();
  // 21 has the digits in the other order and stays out. The results are sorted as strings, so 112
  // comes before 12.
  EXPECT_EQ(Typed(C::FIELD_TICKET, u"12"_s), (Texts{u"112"_s, u"12"_s, u"120"_s}));
}

TEST_F(PageFind, NameSuggestionsMatchTheNameOrTheBeginningOfTheInitials) {
  Open();
  EXPECT_EQ(Typed(C::FIELD_NAME, u"zs"_s), (Texts{u"张三"_s, u"张三丰"_s}));
  EXPECT_EQ(Typed(C::FIELD_NAME, u"ZS"_s), (Texts{u"张三"_s, u"张三丰"_s}));
  EXPECT_EQ(Typed(C::FIELD_NAME, u"李四"_s), Texts{u"李四"_s});
  EXPECT_EQ(Typed(C::FIELD_NAME, u"李"_s), Texts{});  // a name must be whole
}

TEST_F(PageFind, NameSuggestionsKeepToTheDispensariesManagedHere) {
  add_dispensary("中药房", -1);
  // Of the two zs names, 张三丰 is in 中药房 and 张三 is not; zl belongs to 赵六 in 西药房, so nothing is left
  // for it. In the test above, which adds no dispensary, zs gives both names.
  ASSERT_EQ(data_->LoadDispensaries(), 1);
  Open();
  EXPECT_EQ(Typed(C::FIELD_NAME, u"zs"_s), Texts{u"张三丰"_s});
  EXPECT_EQ(Typed(C::FIELD_NAME, u"zl"_s), Texts{});
}

TEST_F(PageFind, EmptyingTheFieldClosesItsSuggestions) {
  Open();
  EXPECT_FALSE(Typed(C::FIELD_CODE, u"C"_s).empty());
  // One Backspace empties the one-letter text. The check before it proves that the list was open,
  // otherwise its closing would show nothing.
  QTest::keyClick(page_->FindEdit(C::FIELD_CODE), Qt::Key_Backspace);
  EXPECT_TRUE(page_->Suggestions(C::FIELD_CODE)->isHidden());
  EXPECT_EQ(page_->Suggestions(C::FIELD_CODE)->count(), 0);
}

TEST_F(PageFind, DownEntersTheListEnterPicksAndEscapeCloses) {
  Open();
  QLineEdit* edit = page_->FindEdit(C::FIELD_CODE);
  QListWidget* list = page_->Suggestions(C::FIELD_CODE);
  Typed(C::FIELD_CODE, u"C10"_s);
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(list->currentRow(), 0);
  const QString first = list->item(0)->text();
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(edit->text(), first);
  EXPECT_TRUE(list->isHidden());

  Typed(C::FIELD_CODE, u"C10"_s);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_TRUE(list->isHidden());
  EXPECT_EQ(edit->text(), u"C10"_s);

  Typed(C::FIELD_CODE, u"C10"_s);
  list->setCurrentRow(1);
  page_->OnSuggestionChosen(C::FIELD_CODE);  // a click on it
  // Row 1 is read after the choice, so a choice must hide the list but keep its items.
  EXPECT_EQ(edit->text(), list->item(1)->text());
  EXPECT_TRUE(list->isHidden());
}

TEST_F(PageFind, LeavingTheFieldClosesItsListUnlessTheFocusWentIntoIt) {
  Open();
  QLineEdit* edit = page_->FindEdit(C::FIELD_TICKET);
  QListWidget* list = page_->Suggestions(C::FIELD_TICKET);
  Typed(C::FIELD_TICKET, u"1"_s);
  // The handler takes the widget that lost the focus and the one that got it; calling it directly
  // spares the test a window with real keyboard focus.
  page_->OnFocusChanged(edit, list);
  EXPECT_FALSE(list->isHidden());
  page_->OnFocusChanged(list, edit);
  EXPECT_FALSE(list->isHidden());
  page_->OnFocusChanged(edit, page_->FindEdit(C::FIELD_CODE));
  EXPECT_TRUE(list->isHidden());
}

TEST_F(PageFind, FindButtonAndEnterPassTheThreeTextsToTheResults) {
  Open();
  std::vector<Texts> finds;
  page_->SetQuickFind([&](const QString& code, const QString& name, const QString& ticket) {
    finds.push_back({code, name, ticket});
  });
  Typed(C::FIELD_CODE, u"C10"_s);
  // setText() is not typing, so the code's list, opened above, is the one the click has to close.
  page_->FindEdit(C::FIELD_NAME)->setText(u"zs"_s);
  page_->FindButton()->click();
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0], (Texts{u"C10"_s, u"zs"_s, QString()}));
  EXPECT_TRUE(page_->Suggestions(C::FIELD_CODE)->isHidden());

  page_->FindEdit(C::FIELD_TICKET)->setText(u"12"_s);
  QTest::keyClick(page_->FindEdit(C::FIELD_TICKET), Qt::Key_Enter);
  ASSERT_EQ(finds.size(), 2u);
  EXPECT_EQ(finds[1], (Texts{u"C10"_s, u"zs"_s, u"12"_s}));
}

TEST_F(PageFind, F6ShowsAndHidesTheDebugLogWindow) {
  CDbgLogDialog log;
  ASSERT_EQ(CDbgLogDialog::Toggled(), &log);
  Open();
  QTest::keyClick(page_.get(), Qt::Key_F6);
  EXPECT_TRUE(log.isVisible());
  QTest::keyClick(page_->List(PATIENT_WAITING), Qt::Key_F6);  // from a list too
  EXPECT_FALSE(log.isVisible());
}

TEST_F(PageFind, SuggestionsOpenUnderTheirEditWhereverTheLayoutPutIt) {
  Open();
  for (const QSize size : {QSize(1, 1), QSize(1600, 900)}) {
    page_->resize(size);
    page_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    Typed(C::FIELD_TICKET, u"1"_s);
    QListWidget* drop = page_->Suggestions(C::FIELD_TICKET);
    ASSERT_TRUE(drop->isVisible());
    QLineEdit* edit = page_->FindEdit(C::FIELD_TICKET);
    // The edit's lower left corner in page coordinates. For an edit 24 high placed at (80, 30)
    // this is (80, 54), where the list must begin.
    const QPoint at = edit->mapTo(page_.get(), QPoint(0, edit->height()));
    EXPECT_EQ(drop->geometry().topLeft(), at);
    EXPECT_EQ(drop->width(), edit->width());
  }
}

}  // namespace
}  // namespace rx::test
