#include "panels/ksearchdeviceloaderrorwidget.h"
#include "panels/ksearchdeviceskeletonwidget.h"
#include "searchpanelfixture.h"
#include "support/pagescript.h"
#include "support/waituntil.h"
#include "zavlite/ktranslator.h"

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace {

// A code point that no font has: drawn as the font's missing-glyph box.
constexpr char32_t kUnassigned = 0x0378;

QImage drawnCharacter(const QFont& font, char32_t character)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont large = font;
    large.setPixelSize(32);
    painter.setFont(large);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&character, 1));
    return image;
}

// The Han characters of text that come out of font as the missing-glyph box, as a blank or as
// the same picture as another character: a font without Chinese draws them all alike.
QString undrawnHan(const QFont& font, const QString& text)
{
    QImage blank(48, 48, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    const QImage missing = drawnCharacter(font, kUnassigned);
    QList<QImage> seen;
    QString undrawn;
    for (const char32_t character : text.toUcs4()) {
        if (QChar::script(character) != QChar::Script_Han)
            continue;
        const QImage image = drawnCharacter(font, character);
        if (image == missing || image == blank || seen.contains(image))
            undrawn += QString::fromUcs4(&character, 1);
        seen.append(image);
    }
    return undrawn;
}

QWidget* currentPage(KSearchDeviceWidget* panel)
{
    auto* stack = panel->findChild<QStackedLayout*>();
    return stack ? stack->currentWidget() : nullptr;
}

void saveShot(QWidget* widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(CAT_ARTIFACT_DIR));
    widget->grab().save(
        QDir(QStringLiteral(CAT_ARTIFACT_DIR)).filePath(name + QStringLiteral(".png")));
}

// A panel of a host whose language is Simplified Chinese, its page away at first so that the
// placeholder pages stay up as long as the test wants them.
class ChineseSearchPanel : public SearchPanelFixture
{
protected:
    void SetUp() override
    {
        m_translator = std::make_unique<KTranslator>(QStringLiteral("zh_CN"));
        ASSERT_TRUE(m_translator->installTranslation(
            QStringLiteral(CAT_MODULE_MUI_DIR), { QStringLiteral("vandrelxfer") }));
        SearchPanelFixture::SetUp();
    }
    bool withPage() const override { return false; }
    void TearDown() override
    {
        SearchPanelFixture::TearDown();
        m_translator->uninstallTranslation(QStringLiteral(CAT_MODULE_MUI_DIR));
    }

    std::unique_ptr<KTranslator> m_translator;
};

TEST_F(ChineseSearchPanel, PlaceholderAndPageTextsAreDrawnInChineseCharacters)
{
    m_panel->show();
    saveShot(m_panel, QStringLiteral("skeleton-zh_CN"));

    m_panel->onLoadWebTimeout();
    auto* errorPage = m_panel->findChild<KSearchDeviceLoadErrorWidget*>();
    ASSERT_EQ(currentPage(m_panel), errorPage);
    auto* text = errorPage->findChild<QWidget*>(QStringLiteral("errorText"));
    auto* refresh = errorPage->findChild<QPushButton*>(QStringLiteral("refreshButton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(refresh, nullptr);
    const QString message = text->property("text").toString();
    ASSERT_NE(message, QStringLiteral("page loading error, please click refresh to retry"));
    EXPECT_EQ(undrawnHan(text->font(), message), QString());
    EXPECT_EQ(undrawnHan(refresh->font(), refresh->text()), QString());
    saveShot(m_panel, QStringLiteral("error-zh_CN"));

    installPage(true);
    refresh->click();
    CAT_TRY_ASSERT(currentPage(m_panel) == container()->getWebView(), 60000);
    evaluateInPage(container(), QStringLiteral("setLanguage('zh_CN')"));
    m_panel->onSetSearchId(7);
    SoftBus::Protocol::DiscoverServiceInfoResult device = record(0, 7, 1, QStringLiteral("dev-zh"));
    device.device.identify_info.device_name = QStringLiteral("会议室的电脑");
    discover(device);
    CAT_TRY_ASSERT(
        evaluateInPage(container(), QStringLiteral("document.querySelectorAll('li').length"))
                .toInt()
            == 1,
        10000);
    // The picture of a web view is the engine's last frame: give it one to draw the list.
    QTest::qWait(300);
    saveShot(m_panel, QStringLiteral("page-zh_CN"));
}

} // namespace
