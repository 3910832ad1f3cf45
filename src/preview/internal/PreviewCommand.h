#pragma once
// What the TNivoEditPreview*.cpp files share.
#include "platform/Errors.h"
#include "preview/PreviewMessages.h"
#include "preview/TNivoEditPreview.h"

#include <QPointer>

template <class F> void TNivoEditPreview::command(F &&f)
{
    // An error inside a user command is shown; the window stays open.
    QPointer<TNivoEditPreview> self(this);
    ++m_commandDepth;
    try {
        f();
    } catch (const std::exception &e) {
        showCommandError(e);
    }
    if (self)
        --m_commandDepth;
}
