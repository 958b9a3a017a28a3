#pragma once

#include "zavlite/zavlite_export.h"

#include <QObject>

#include <memory>

class KResourceLoader;

// The host's skin object. A plug-in creates one and loads its resource files through it.
class ZAVLITE_EXPORT KSkin : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(KSkin)
public:
    explicit KSkin(QObject* parent = nullptr);
    ~KSkin() override;

    // Null when the host offers no resource folder (no host application, or none set).
    KResourceLoader* resourceLoader() const { return m_loader.get(); }

private:
    std::unique_ptr<KResourceLoader> m_loader;
};
