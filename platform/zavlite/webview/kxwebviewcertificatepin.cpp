/*
 * Decides whether a server's certificate chain ends at one of the CAs given for an origin, using
 * OpenSSL on certificates that Qt supplies. The entry point first refuses empty lists and a URL of
 * another origin, then builds a fresh store and context for the one verification, so no state is
 * kept between calls. A certificate that cannot be converted, or an OpenSSL step that fails, makes
 * the answer false.
 */
#include "zavlite/webview/kxwebviewcertificatepin.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree
{
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct StackFree
{
    // Frees the certificates in the stack as well as the stack, so whatever is pushed belongs to
    // it.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr toX509(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    if (der.isEmpty())
        return nullptr;
    // d2i_X509 advances the pointer it is given, so it gets this copy and not the array's own.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &bytes, der.size()));
}

int portOf(const QUrl& url)
{
    // An https URL without a port gives 443 and so equals one that spells out :443.
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

bool KxWebViewCertificatePin::sameOrigin(const QUrl& origin, const QUrl& url)
{
    const QString https = QStringLiteral("https");
    return origin.scheme() == https && url.scheme() == https && !origin.host().isEmpty()
        && url.host().compare(origin.host(), Qt::CaseInsensitive) == 0
        && portOf(url) == portOf(origin);
}

// `chain` must not be empty, since constFirst() is called unchecked; accepts() ensures that.
bool KxWebViewCertificatePin::verifies(
    const QList<QSslCertificate>& cas, const QList<QSslCertificate>& chain, const QString& host)
{
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!store || !untrusted || !context)
        return false;
    // Only the pinned CAs: the store has no default paths, so no system CA is in it.
    for (const QSslCertificate& ca : cas) {
        const X509Ptr x509 = toX509(ca);
        if (!x509 || X509_STORE_add_cert(store.get(), x509.get()) != 1)
            return false;
    }
    X509Ptr leaf = toX509(chain.constFirst());
    if (!leaf)
        return false;
    for (int i = 1; i < chain.size(); ++i) {
        X509Ptr link = toX509(chain.at(i));
        if (!link || sk_X509_push(untrusted.get(), link.get()) <= 0)
            return false;
        // Ownership passes only after a successful push: keeping it here too would free the
        // certificate twice.
        link.release();
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    const bool hostSet = QHostAddress(host).isNull()
        ? X509_VERIFY_PARAM_set1_host(parameters, name.constData(), size_t(name.size())) == 1
        : X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) == 1;
    // X509_verify_cert can return a negative value on error, which would count as true without the
    // comparison to 1.
    return hostSet && X509_verify_cert(context.get()) == 1;
}

bool KxWebViewCertificatePin::accepts(const QUrl& origin, const QList<QSslCertificate>& cas,
    const QUrl& url, const QList<QSslCertificate>& chain)
{
    if (cas.isEmpty() || chain.isEmpty() || !sameOrigin(origin, url))
        return false;
    return verifies(cas, chain, url.host());
}

QString KxWebViewCertificatePin::logOrigin(const QUrl& url)
{
    return QStringLiteral("%1://%2:%3").arg(url.scheme(), url.host()).arg(portOf(url));
}
