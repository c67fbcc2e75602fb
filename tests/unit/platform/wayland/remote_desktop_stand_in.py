'''A RemoteDesktop and Clipboard portal for tests, loaded into python-dbusmock as a template.

It answers as xdg-desktop-portal does: each request is a Request object under
/org/freedesktop/portal/desktop/request/CALLER/TOKEN whose Response follows the method's reply.
Start "shows the dialog" (counted) unless SelectDevices carried a restore token it issued; a token
is good for one session, and each approved Start with persist_mode 2 issues a new one. Another
program's clipboard and a reader that fetches the session's text are played through the
TestControl interface. Record() returns what the client did, as JSON.

Parameters:
  start_answer       Response code of Start when the dialog shows (0 approved, 1 refused)
  clipboard          whether the portal has the Clipboard interface (xdg-desktop-portal 1.18+)
  grant_clipboard    whether Start gives a session that requested the clipboard access to it
  stale_token_fails  a token the portal does not know fails SelectDevices (code 2) instead of
                     being ignored
  fail_press_keysym  a press of this keysym is refused with a D-Bus error
'''

import json
import os

import dbus
from dbusmock import mockobject
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.RemoteDesktop'
SYSTEM_BUS = False

CLIPBOARD_IFACE = 'org.freedesktop.portal.Clipboard'
CONTROL_IFACE = 'org.freedesktop.portal.RemoteDesktop.TestControl'
REQUEST_IFACE = 'org.freedesktop.portal.Request'
SESSION_IFACE = 'org.freedesktop.portal.Session'
KEYBOARD = 1


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, {'version': dbus.UInt32(2), 'AvailableDeviceTypes': dbus.UInt32(7)})
    mock.has_clipboard = bool(parameters.get('clipboard', True))
    if mock.has_clipboard:
        mock.AddProperties(CLIPBOARD_IFACE, {'version': dbus.UInt32(1)})
    mock.grant_clipboard = bool(parameters.get('grant_clipboard', True))
    mock.start_answer = int(parameters.get('start_answer', 0))
    mock.stale_token_fails = bool(parameters.get('stale_token_fails', False))
    mock.fail_press_keysym = int(parameters.get('fail_press_keysym', 0))
    mock.record = {
        'select_devices': [],   # {'types', 'persist_mode', 'restore_token'} per call
        'dialogs': 0,           # Starts that asked the user
        'starts': 0,
        'clipboard_requests': 0,
        'keys': [],             # [keysym, state] per NotifyKeyboardKeysym
        'selections': [],       # mime types per SetSelection
        'fetched': [],          # texts a reader took from the session
        'write_done': [],       # [serial, success] per SelectionWriteDone
        'closed': [],           # sessions the client closed
    }
    mock.issued_tokens = set()
    mock.sessions = {}          # handle -> {'token_ok', 'clipboard', 'persist'}
    mock.current_session = ''
    mock.other_text = b''
    mock.serial = 0
    mock.transfers = {}         # serial -> read end being drained


def caller_part(sender):
    return sender[1:].replace('.', '_')


def answer_later(mock, path, code, results):
    '''Exports the Request and sends its Response after the method's reply, as the portal does.'''
    mock.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', '')])

    def respond():
        mockobject.objects[path].EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}', [dbus.UInt32(code), results])
        return False

    GLib.idle_add(respond)


def no_results():
    return dbus.Dictionary({}, signature='sv')


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    request = f'{MAIN_OBJ}/request/{caller_part(sender)}/{options["handle_token"]}'
    session = f'{MAIN_OBJ}/session/{caller_part(sender)}/{options["session_handle_token"]}'
    self.AddObject(session, SESSION_IFACE, {},
                   [('Close', '', '', f'objects["{MAIN_OBJ}"].record["closed"].append("{session}")')])
    self.sessions[session] = {'token_ok': False, 'clipboard': False, 'persist': 0}
    # Portals before 1.18 send the handle as a string.
    answer_later(self, request, 0, dbus.Dictionary({'session_handle': dbus.String(session)}, signature='sv'))
    return dbus.ObjectPath(request)


@dbus.service.method(CLIPBOARD_IFACE, in_signature='oa{sv}', out_signature='')
def RequestClipboard(self, session, options):
    self.record['clipboard_requests'] += 1
    self.sessions[str(session)]['clipboard'] = True


@dbus.service.method(MAIN_IFACE, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
def SelectDevices(self, session, options, sender=None):
    request = f'{MAIN_OBJ}/request/{caller_part(sender)}/{options["handle_token"]}'
    token = str(options.get('restore_token', ''))
    self.record['select_devices'].append({'types': int(options.get('types', 0)),
                                          'persist_mode': int(options.get('persist_mode', 0)),
                                          'restore_token': token})
    state = self.sessions[str(session)]
    state['persist'] = int(options.get('persist_mode', 0))
    if token and token in self.issued_tokens:
        self.issued_tokens.discard(token)  # good for one session only
        state['token_ok'] = True
    elif token and self.stale_token_fails:
        answer_later(self, request, 2, no_results())
        return dbus.ObjectPath(request)
    answer_later(self, request, 0, no_results())
    return dbus.ObjectPath(request)


@dbus.service.method(MAIN_IFACE, in_signature='osa{sv}', out_signature='o', sender_keyword='sender')
def Start(self, session, parent_window, options, sender=None):
    request = f'{MAIN_OBJ}/request/{caller_part(sender)}/{options["handle_token"]}'
    state = self.sessions[str(session)]
    self.record['starts'] += 1
    code = 0
    if not state['token_ok']:
        self.record['dialogs'] += 1
        code = self.start_answer
    if code != 0:
        answer_later(self, request, code, no_results())
        return dbus.ObjectPath(request)
    self.current_session = str(session)
    results = {'devices': dbus.UInt32(KEYBOARD),
               'clipboard_enabled': dbus.Boolean(state['clipboard'] and self.grant_clipboard)}
    if state['persist'] == 2:
        token = f'token-{self.record["starts"]}'
        self.issued_tokens.add(token)
        results['restore_token'] = dbus.String(token)
    answer_later(self, request, 0, dbus.Dictionary(results, signature='sv'))
    return dbus.ObjectPath(request)


@dbus.service.method(MAIN_IFACE, in_signature='oa{sv}iu', out_signature='')
def NotifyKeyboardKeysym(self, session, options, keysym, state):
    self.record['keys'].append([int(keysym), int(state)])
    if str(session) != self.current_session:
        raise dbus.exceptions.DBusException('no such session', name='org.freedesktop.DBus.Error.AccessDenied')
    if state == 1 and keysym == self.fail_press_keysym:
        raise dbus.exceptions.DBusException('key refused (test)', name='org.freedesktop.DBus.Error.Failed')


@dbus.service.method(CLIPBOARD_IFACE, in_signature='oa{sv}', out_signature='')
def SetSelection(self, session, options):
    types = [str(t) for t in options.get('mime_types', [])]
    self.record['selections'].append(types)
    owner_changed(self, types, True)


@dbus.service.method(CLIPBOARD_IFACE, in_signature='ou', out_signature='h')
def SelectionWrite(self, session, serial):
    read_end, write_end = os.pipe()
    chunks = []

    def drain(fd, condition):
        data = os.read(fd, 65536)
        if data:
            chunks.append(data)
            return True
        self.record['fetched'].append(b''.join(chunks).decode('utf-8'))
        os.close(fd)
        return False

    GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, drain)
    handed = dbus.types.UnixFd(write_end)
    os.close(write_end)
    return handed


@dbus.service.method(CLIPBOARD_IFACE, in_signature='oub', out_signature='')
def SelectionWriteDone(self, session, serial, success):
    self.record['write_done'].append([int(serial), bool(success)])


@dbus.service.method(CLIPBOARD_IFACE, in_signature='os', out_signature='h')
def SelectionRead(self, session, mime_type):
    read_end, write_end = os.pipe()
    os.write(write_end, self.other_text)
    os.close(write_end)
    handed = dbus.types.UnixFd(read_end)
    os.close(read_end)
    return handed


def owner_changed(mock, types, session_is_owner):
    def emit():
        mock.EmitSignal(CLIPBOARD_IFACE, 'SelectionOwnerChanged', 'oa{sv}',
                        [dbus.ObjectPath(mock.current_session),
                         dbus.Dictionary({'mime_types': dbus.Array(types, signature='s'),
                                          'session_is_owner': dbus.Boolean(session_is_owner)}, signature='sv')])
        return False

    GLib.idle_add(emit)


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='s')
def Record(self):
    return json.dumps(self.record)


@dbus.service.method(CONTROL_IFACE, in_signature='s', out_signature='')
def OtherProgramCopies(self, text):
    self.other_text = text.encode('utf-8')
    owner_changed(self, ['text/plain;charset=utf-8', 'UTF8_STRING', 'TEXT'], False)


@dbus.service.method(CONTROL_IFACE, in_signature='s', out_signature='u')
def ReaderFetches(self, mime_type):
    '''Another program pastes: the portal asks the session for its text.'''
    self.serial += 1
    self.EmitSignal(CLIPBOARD_IFACE, 'SelectionTransfer', 'osu',
                    [dbus.ObjectPath(self.current_session), mime_type, dbus.UInt32(self.serial)])
    return dbus.UInt32(self.serial)


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='')
def DesktopClosesSession(self):
    '''The user stopped the session in the desktop's indicator.'''
    mockobject.objects[self.current_session].EmitSignal(SESSION_IFACE, 'Closed', 'a{sv}', [no_results()])
    self.current_session = ''
