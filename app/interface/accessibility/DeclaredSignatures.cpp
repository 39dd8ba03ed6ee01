/*
 * Looks up a method's argument signature, parsing the object's introspection XML on a miss. One
 * parse stores the methods of all the interfaces it meets, so later questions about them are
 * answered from the hash. A stored nullopt marks a method that a declared interface lacks.
 */
#include "app/interface/accessibility/DeclaredSignatures.h"

#include <QXmlStreamReader>

namespace tovrin::interface {

namespace {

QString keyOf(const QString& interface, const QString& member) { return interface + QLatin1Char('.') + member; }

// Adds what each method of `introspection` takes to `known`; true if it declares `interface`.
bool readMethods(const QString& introspection, const QString& interface,
                 QHash<QString, std::optional<QString>>& known)
{
    // XML allows a single root element, and the introspection may be several interfaces side by
    // side, so a root is put around it.
    QXmlStreamReader xml(QStringLiteral("<node>") + introspection + QStringLiteral("</node>"));
    bool declaresInterface = false;
    QString inInterface;
    QString method;
    QString signature;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        if (token == QXmlStreamReader::StartElement && name == QLatin1String("interface")) {
            inInterface = attributes.value(QLatin1String("name")).toString();
            declaresInterface = declaresInterface || inInterface == interface;
        } else if (token == QXmlStreamReader::StartElement && name == QLatin1String("method")) {
            method = attributes.value(QLatin1String("name")).toString();
            // A method without input arguments keeps this empty signature, which differs from
            // nullopt, "not declared".
            signature = QLatin1String("");
        } else if (token == QXmlStreamReader::StartElement && name == QLatin1String("arg") && !method.isEmpty() &&
                   attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
            // Types are joined in order: inputs "i" and "u" give "iu". An argument without a
            // direction counts as input.
            signature += attributes.value(QLatin1String("type"));
        } else if (token == QXmlStreamReader::EndElement && name == QLatin1String("method")) {
            known.insert(keyOf(inInterface, method), signature);
            // With no method open, the arguments of a signal that follows are not collected.
            method.clear();
        }
    }
    return declaresInterface;
}

}

std::optional<QString> DeclaredSignatures::of(const QString& interface, const QString& member,
                                              const std::function<QString()>& introspect)
{
    const auto key = keyOf(interface, member);
    // An interface that does not declare the method is not asked of an introspection again.
    if (!known_.contains(key) && readMethods(introspect(), interface, known_) && !known_.contains(key))
        known_.insert(key, std::nullopt);
    return known_.value(key);
}

}
