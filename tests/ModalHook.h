#pragma once

#include "platform/Forms.h"

#include <functional>
#include <utility>

// Stands in for a form's modal loop: the form is shown modally without a
// loop of its own, the hook gets it, can drive it (call its handlers), and
// returns the modal result, unless the form ended with one of its own. An
// empty hook gives the forms their own loop back.
using ModalHook = std::function<int(TForm *)>;
inline void SetModalHookForTesting(ModalHook hook)
{
    if (!hook) {
        TForm::SetModalLoop({});
        return;
    }
    TForm::SetModalLoop([hook = std::move(hook)](TForm &form) {
        form.setResult(mrNone);
        form.setWindowModality(Qt::ApplicationModal);
        form.show();
        const int answer = hook(&form);
        return form.result() == mrNone ? answer : form.result();
    });
}
