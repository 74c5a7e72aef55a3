/*
 * Opens the record store that the options name, else the default one; its notices go through the
 * session, which must outlive them.
 */
#include "ctlrecords.h"

#include "ctlsession.h"

std::unique_ptr<RecordStore> openCtlRecords(CtlSession &session, QString *why)
{
    const CtlOptions &o = session.options();
    RecordStoreOptions options;
    options.passwordFile = o.passwordFile;
    options.notice = [&session](const QString &line) { session.progress(line); };
    return RecordStore::open(o.recordsUrl.isEmpty() ? RecordStore::defaultUrl() : o.recordsUrl, options, why);
}
