#include "browser.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QPluginLoader>
#include <QVBoxLayout>
#include <QtGui/private/qopenglcontext_p.h>

#include "browserengine.h"

namespace zav {

namespace {

// The web engine hands its pages to Qt Quick through textures of the application's global
// share context, which must exist before the engine's libraries are loaded. Qt makes one at
// start-up when asked (Qt::AA_ShareOpenGLContexts), but on X11 that alone maps the GL driver,
// some 60 MB; so it is made here instead, when the first page is shown.
void shareOpenGlContexts()
{
    if (QOpenGLContext::globalShareContext())
        return;
    auto *context = new QOpenGLContext(qGuiApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create(); // without GL (the offscreen platform) the engine draws in software
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
}

// Why the plugin file at `path` gave no engine.
QString whyNoEngine(const QString &path, const QPluginLoader &loader, bool isEngine)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("o arquivo não foi encontrado");
    if (!isEngine || loader.isLoaded())
        return QStringLiteral("o arquivo não é o navegador deste programa");
    return loader.errorString(); // the system's own words, e.g. a library of the engine is missing
}

} // namespace

WebBrowser::WebBrowser(QWidget *parent) : WebBrowser(QCoreApplication::applicationDirPath(), parent) {}

WebBrowser::WebBrowser(const QString &engineFolder, QWidget *parent)
    : Browser(parent), m_engineFolder(engineFolder), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void WebBrowser::navigate(const QUrl &url)
{
    m_requested = url;
    if (!m_view && !m_failure)
        loadEngine();
    if (m_view)
        m_view->navigate(url);
    else
        describeFailure(url);
}

QUrl WebBrowser::url() const
{
    return m_view ? m_view->url() : m_requested;
}

// Loads the engine plugin and puts a view of it in the browser's place. The library stays
// loaded for the rest of the process; later browsers find it already there.
void WebBrowser::loadEngine()
{
    const QString path = QDir(m_engineFolder).absoluteFilePath(QStringLiteral(ZAV_BROWSER_ENGINE_FILE));
    QPluginLoader loader(path);
    // The plugin's metadata is read from the file without loading it: nothing else is run.
    const bool isEngine =
        loader.metaData().value(QLatin1String("IID")).toString() == QLatin1String(ZAV_BROWSER_ENGINE_IID);
    if (isEngine)
        shareOpenGlContexts();
    auto *engine = isEngine ? qobject_cast<BrowserEngine *>(loader.instance()) : nullptr;
    if (!engine) {
        const QString reason = whyNoEngine(path, loader, isEngine);
        showEngineFailure(QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    m_view = engine->createView(this);
    m_layout->addWidget(m_view->widget());
}

void WebBrowser::showEngineFailure(const QString &reason)
{
    m_engineError = reason;
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("browserFailure"));
    m_failure->setWordWrap(true);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setTextFormat(Qt::RichText);
    m_failure->setOpenExternalLinks(true);
    m_failure->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    m_failure->setFocusPolicy(Qt::StrongFocus);
    m_layout->addWidget(m_failure);
}

// What failed, what to do, and the page's address to open elsewhere meanwhile.
void WebBrowser::describeFailure(const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    m_failure->setText(
        QStringLiteral("<p><b>Não foi possível abrir o navegador do programa, por isso esta página não pode ser "
                       "mostrada aqui.</b></p>"
                       "<p>Falha ao carregar %1</p>"
                       "<p>Reinstale o programa para repor esse arquivo. Enquanto isso, abra a página em outro "
                       "navegador:<br><a href=\"%2\">%2</a></p>")
            .arg(m_engineError.toHtmlEscaped(), address));
}

} // namespace zav
