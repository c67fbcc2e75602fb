'''A GlobalShortcuts portal for tests, loaded into python-dbusmock as a template.

It answers CreateSession and BindShortcuts the way xdg-desktop-portal does (a Request object
under /org/freedesktop/portal/desktop/request/CALLER/TOKEN whose Response follows the reply),
records what was bound and closed, and lets the test press and release a bound shortcut.
Parameter "bind_answer": the Response code of BindShortcuts (0 bound, 1 the user declined).
'''

import time

import dbus
from dbusmock import mockobject
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.GlobalShortcuts'
SYSTEM_BUS = False

CONTROL_IFACE = 'org.freedesktop.portal.GlobalShortcuts.TestControl'
REQUEST_IFACE = 'org.freedesktop.portal.Request'
SESSION_IFACE = 'org.freedesktop.portal.Session'


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(2)})
    mock.bind_answer = int(parameters.get('bind_answer', 0))
    mock.bindings = []        # (session, [(id, description, preferred_trigger)]) per call
    mock.closed = []          # session handles closed by the client
    mock.current_session = ''


def caller_part(sender):
    return sender[1:].replace('.', '_')


def answer_later(mock, path, code, results):
    '''Exports the Request and sends its Response after the method's reply, as the portal does.'''
    mock.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', '')])

    def respond():
        mockobject.objects[path].EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}', [dbus.UInt32(code), results])
        return False

    GLib.idle_add(respond)


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    request = f'{MAIN_OBJ}/request/{caller_part(sender)}/{options["handle_token"]}'
    session = f'{MAIN_OBJ}/session/{caller_part(sender)}/{options["session_handle_token"]}'
    self.AddObject(session, SESSION_IFACE, {},
                   [('Close', '', '', f'objects["{MAIN_OBJ}"].closed.append("{session}")')])
    answer_later(self, request, 0, dbus.Dictionary({'session_handle': dbus.String(session)}, signature='sv'))
    return dbus.ObjectPath(request)


@dbus.service.method(MAIN_IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
    request = f'{MAIN_OBJ}/request/{caller_part(sender)}/{options["handle_token"]}'
    listed = [(str(i), str(d.get('description', '')), str(d.get('preferred_trigger', ''))) for i, d in shortcuts]
    self.bindings.append((str(session), listed))
    if self.bind_answer == 0:
        self.current_session = str(session)
        bound = dbus.Array([dbus.Struct((i, dbus.Dictionary({'description': d, 'trigger_description': t},
                                                            signature='sv')))
                            for i, d, t in listed], signature='(sa{sv})')
        answer_later(self, request, 0, dbus.Dictionary({'shortcuts': bound}, signature='sv'))
    else:
        answer_later(self, request, self.bind_answer, dbus.Dictionary({}, signature='sv'))
    return dbus.ObjectPath(request)


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='a(sa(sss))')
def Bindings(self):
    return dbus.Array([dbus.Struct((s, dbus.Array(l, signature='(sss)'))) for s, l in self.bindings],
                      signature='(sa(sss))')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='as')
def Closed(self):
    return dbus.Array(self.closed, signature='s')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='o')
def CurrentSession(self):
    return dbus.ObjectPath(self.current_session or '/')


@dbus.service.method(CONTROL_IFACE, in_signature='ss', out_signature='')
def Emit(self, signal, shortcut_id):
    '''Activated or Deactivated of the last bound session, as a key press or release would.'''
    self.EmitSignal(MAIN_IFACE, signal, 'osta{sv}',
                    [dbus.ObjectPath(self.current_session), shortcut_id, dbus.UInt64(int(time.time() * 1000)),
                     dbus.Dictionary({}, signature='sv')])
