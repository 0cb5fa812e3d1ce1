// The application's steps with its forms: the create event of a form it
// creates, running the main form, the session's unattended close, freeing
// the main form. Kept here, beside the forms, so that Application.cpp knows
// of a form only that there is one: the forms include the application (a
// main form's close ends the program), never the other way round.
#include "platform/Application.h"
#include "platform/Forms.h"

#include <QApplication>

void TApplication::created(TForm *form)
{
    form->DoCreate();
}

void TApplication::Run()
{
    if (!m_mainForm || m_terminated)
        return;
    m_mainForm->SetMainForm(true);
    m_mainForm->show();
    // the session may have ended under a box of the show event
    if (m_mainForm->isVisible() && !m_terminated)
        QApplication::exec();
}

void TApplication::EndSession()
{
    // one save only: a second signal, or one after the window closed
    if (m_ending || m_terminated)
        return;
    m_ending = true;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isModal())
            window->hide();
    // a signal's thread saved already, without waiting for this one
    if (m_mainForm && !SavedUnattended())
        m_mainForm->CloseUnattended();
    Terminate();
}

void TApplication::FreeMainForm()
{
    delete m_mainForm;
}
