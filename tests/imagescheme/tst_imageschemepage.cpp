// A bundle page in a real container with the plug-in's bridge object: pictures reach its <img>
// elements through the image scheme the bridge object registers, and climbing paths do not.
#include "jsbridge/kcrossaccountjsobj.h"
#include "panels/kimageschemehandler.h"
#include "zavlite/webview/kxwebviewcontainer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A shown host window with one container and the bridge object, set up as a panel sets them
// up, on the test page; pictures lie in a temporary folder.
class ImageSchemePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pictures.isValid());
        ASSERT_TRUE(QDir(m_pictures.path()).mkpath(QStringLiteral("pics/sub")));
        QImage picture(5, 4, QImage::Format_RGB32);
        picture.fill(Qt::darkMagenta);
        ASSERT_TRUE(picture.save(m_pictures.filePath(QStringLiteral("pics/a.png")), "PNG"));
        ASSERT_TRUE(picture.save(m_pictures.filePath(QStringLiteral("pics/private.png")), "PNG"));
        // The module names this one to its pages; private.png it never names.
        ASSERT_FALSE(KImageSchemeHandler::instance()
                         ->allow(m_pictures.filePath(QStringLiteral("pics/a.png")))
                         .isEmpty());

        m_host.resize(480, 360);
        m_container = new KxWebViewContainer(&m_host, KxWebViewContainer::ChromiumType,
            QStringLiteral("imagescheme_test"), 0, QStringLiteral("test"));
        auto* jsObject = new KCrossAccountJsObj(m_container, nullptr);
        auto* layout = new QVBoxLayout(&m_host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_container->getWebView());
        m_host.show();

        QSignalSpy finished(m_container.data(), &KxWebViewContainer::loadFinished);
        ASSERT_TRUE(m_container->createBrowser(
            QStringLiteral(IMAGESCHEME_PAGES_DIR "/picture.html"), 0, 0, false));
        m_container->setJavaScriptObject(QStringLiteral("clientAPI"), jsObject);
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_TRUE(finished.constLast().value(0).toBool());
    }

    // What the page's function (imageInto or readBack) made of the picture at `path` (below the
    // temporary folder).
    QJsonObject imageAt(const QString& path, const char* function = "imageInto")
    {
        const QString url = QStringLiteral("crossaccounttransferimg://") + m_pictures.path() + path;
        runJs(QStringLiteral("%1('i', '%2')").arg(QLatin1String(function), url));
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            // Each round trip to the page runs the event loop; no pause is needed between them.
            const QVariant text = runJs(
                QStringLiteral("window.results['i'] ? JSON.stringify(window.results['i']) : null"));
            if (text.isValid())
                return QJsonDocument::fromJson(text.toString().toUtf8()).object();
        }
        ADD_FAILURE() << "the page reported nothing for " << url.toStdString();
        return {};
    }

private:
    QVariant runJs(const QString& script)
    {
        QVariant value;
        bool done = false;
        auto* view = static_cast<QWebEngineView*>(m_container->getWebView());
        view->page()->runJavaScript(script, [&value, &done](const QVariant& result) {
            value = result;
            done = true;
        });
        if (!QTest::qWaitFor([&done] { return done; }, 20000))
            ADD_FAILURE() << "no result from the page for: " << script.toStdString();
        return value;
    }

    QTemporaryDir m_pictures;
    QWidget m_host;
    QPointer<KxWebViewContainer> m_container;
};

} // namespace

TEST_F(ImageSchemePage, ImgGetsThePictureThroughTheScheme)
{
    const QJsonObject result = imageAt(QStringLiteral("/pics/a.png"));
    EXPECT_FALSE(result.contains(QStringLiteral("failed")));
    EXPECT_EQ(result.value(QStringLiteral("width")).toInt(), 5);
    EXPECT_EQ(result.value(QStringLiteral("height")).toInt(), 4);
}

TEST_F(ImageSchemePage, ImgWithAPathThatClimbsOutGetsNothing)
{
    const QJsonObject result = imageAt(QStringLiteral("/pics/sub/%2e%2e/a.png"));
    EXPECT_TRUE(result.value(QStringLiteral("failed")).toBool());
}

TEST_F(ImageSchemePage, ImgOfAReadablePictureTheModuleNeverNamedGetsNothing)
{
    const QJsonObject result = imageAt(QStringLiteral("/pics/private.png"));
    EXPECT_TRUE(result.value(QStringLiteral("failed")).toBool());
}

// The way a page would send the user's pictures elsewhere: drawn on a canvas and read back.
TEST_F(ImageSchemePage, PageCannotReadAPictureTheModuleNeverNamedBackThroughACanvas)
{
    const QJsonObject result = imageAt(QStringLiteral("/pics/private.png"), "readBack");
    ASSERT_TRUE(result.contains(QStringLiteral("read")));
    EXPECT_FALSE(result.value(QStringLiteral("read")).toBool());
}