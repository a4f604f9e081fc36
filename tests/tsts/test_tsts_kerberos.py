#!/usr/bin/python3
"""Delivery from Linux with the user's Kerberos ticket, against a real
domain controller: Samba's AD DC provisioned in a network namespace of our
own, a ticket for the domain's administrator in a private credential cache,
and no stored account.

  - the program's command-line send to the DC by name, which offers no
    terminal-service pipes, reports "The RPC server is unavailable.": the
    ticket got it past the SMB logon (a service ticket for cifs/NAME is in
    the cache afterwards, none for host/NAME yet);
  - the helper's bind to the DC's srvsvc pipe by name is sealed, SPNEGO,
    from the ticket (now host/NAME is in the cache too);
  - an address, or a name the KDC has no service principal for, cannot use
    the ticket: without an account that is a logon failure, with one the
    account (NTLM) is used;
  - with the ticket destroyed the same send reports the logon failure.

usage: test_tsts_kerberos.py <pigeonpost> <pigeonpost-tsts> [--keep]
Exits 77 (skipped) when not root or the DC/Kerberos tools are missing.
"""
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from setup_skip import skip_unless_set_up  # noqa: E402
sys.path.insert(0, HERE)
from tsts_helper import Helper  # noqa: E402
from tsts_testbed import delete_namespace  # noqa: E402

SRVSVC = "4b324fc8-1670-01d3-1278-5a47bf6ee188"
PRIVACY = 6
AUTH_SPNEGO = 9
FROM_TICKET, FROM_ACCOUNT = 1, 2
LOGON_FAILURE, NO_LOGON_SERVERS = 0xC000006D, 0xC000005E
REALM, DOMAIN, HOST = "PPKRB.TEST", "PPKRB", "ppkdc"
FQDN = HOST + "." + REALM.lower()
# Another name of the DC that no service principal carries.
ALIAS = "ppalias." + REALM.lower()
TOOLS = ("samba", "samba-tool", "kinit", "kdestroy", "klist", "ip")


def quiet(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class TDomain:
    """A client and a DC namespace joined by a veth pair (10.N.7.1 and
    10.N.7.2), the DC provisioned under a temporary folder. Only what it
    created is removed again: its samba process group, its namespaces, their
    /etc/netns folders, its folder."""

    def __init__(self, root):
        tag = str(os.getpid() % 100000)
        self.root = root
        self.cli, self.dc = "pkc" + tag, "pkd" + tag
        self.veth = ("kc" + tag, "kd" + tag)
        net = 150 + os.getpid() % 50
        self.client_ip, self.dc_ip = "10.%d.7.1" % net, "10.%d.7.2" % net
        self.samba = None
        self.password = "Pp-" + secrets.token_hex(6) + "-A1!"
        self.krb5_conf = os.path.join(root, "krb5.conf")
        self.silent_krb5_conf = os.path.join(root, "krb5-silent.conf")
        self.ccache = os.path.join(root, "ccache")
        self.created = []

    def up(self):
        for ns in (self.cli, self.dc):
            quiet("ip", "netns", "add", ns)
            self.created.append(ns)
        quiet("ip", "link", "add", self.veth[0], "type", "veth", "peer", "name", self.veth[1])
        quiet("ip", "link", "set", self.veth[0], "netns", self.cli)
        quiet("ip", "link", "set", self.veth[1], "netns", self.dc)
        for ns, dev, address in ((self.cli, self.veth[0], self.client_ip), (self.dc, self.veth[1], self.dc_ip)):
            quiet("ip", "-n", ns, "addr", "add", address + "/24", "dev", dev)
            quiet("ip", "-n", ns, "link", "set", "lo", "up")
            quiet("ip", "-n", ns, "link", "set", dev, "up")
            # Each namespace resolves the DC's name from its own hosts file and
            # asks only the DC's DNS server: nothing leaves the test network.
            etc = "/etc/netns/" + ns
            os.makedirs(etc, exist_ok=True)
            with open(etc + "/hosts", "w") as f:
                f.write("127.0.0.1 localhost\n%s %s %s %s\n" % (self.dc_ip, FQDN, HOST, ALIAS))
            with open(etc + "/resolv.conf", "w") as f:
                f.write("nameserver %s\nsearch %s\n" % (self.dc_ip, REALM.lower()))
        # The realm, and the same realm with its KDC at an address of the
        # test network where no host answers.
        silent = self.dc_ip.rsplit(".", 1)[0] + ".9"
        for path, kdc in ((self.krb5_conf, self.dc_ip), (self.silent_krb5_conf, silent)):
            with open(path, "w") as f:
                f.write("[libdefaults]\n default_realm = %(r)s\n dns_lookup_kdc = false\n"
                        " dns_lookup_realm = false\n rdns = false\n dns_canonicalize_hostname = false\n"
                        "[realms]\n %(r)s = {\n  kdc = %(ip)s\n }\n"
                        "[domain_realm]\n .%(d)s = %(r)s\n %(d)s = %(r)s\n"
                        % {"r": REALM, "d": REALM.lower(), "ip": kdc})
        # No DNS zone and the smaller schema: provisioning is most of this
        # test's time, and names come from the hosts files.
        target = os.path.join(self.root, "dc")
        started = time.monotonic()
        provision = subprocess.run(
            ["ip", "netns", "exec", self.dc, "unshare", "-u", "sh", "-c",
             'hostname %s && exec samba-tool domain provision --targetdir="$0" --realm=%s --domain=%s '
             '--adminpass="$1" --use-rfc2307 --server-role=dc --dns-backend=NONE --base-schema=2008_R2 '
             '--host-name=%s --host-ip=%s --option="interfaces=%s" --option="bind interfaces only=yes"'
             % (HOST, REALM, DOMAIN, HOST, self.dc_ip, self.veth[1]), target, self.password],
            capture_output=True, text=True)
        if provision.returncode != 0:
            raise RuntimeError("provisioning failed:\n" + provision.stdout[-2000:] + provision.stderr[-2000:])
        print("provisioned in %.1f s" % (time.monotonic() - started))
        log = open(os.path.join(self.root, "samba.out"), "w")
        self.samba = subprocess.Popen(
            ["ip", "netns", "exec", self.dc, "unshare", "-u", "sh", "-c",
             'hostname %s && exec samba -i --debug-stdout -d 1 -s "$0"' % HOST,
             os.path.join(target, "etc", "smb.conf")],
            stdout=log, stderr=log, start_new_session=True)
        # Ready when the KDC and SMB both listen.
        deadline = time.monotonic() + 60
        while True:
            listening = subprocess.run(["ip", "netns", "exec", self.dc, "ss", "-Hltn"], capture_output=True,
                                       text=True).stdout
            if ":445 " in listening and ":88 " in listening:
                break
            if time.monotonic() > deadline or self.samba.poll() is not None:
                log.flush()
                with open(os.path.join(self.root, "samba.out"), errors="replace") as out:
                    raise RuntimeError("samba did not start:\n" + out.read()[-3000:])
            time.sleep(0.2)
        print("DC up after %.1f s" % (time.monotonic() - started))

    def env(self):
        environment = dict(os.environ)
        environment.update({"KRB5_CONFIG": self.krb5_conf, "KRB5CCNAME": "FILE:" + self.ccache})
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PIGEONPOST_SESSION_SCENARIO",
                     "PIGEONPOST_TSTS_CREDENTIALS", "PIGEONPOST_TSTS_RPC_PROTECTION"):
            environment.pop(name, None)
        return environment

    def in_client(self, *args, stdin=None, timeout=60):
        return subprocess.run(["ip", "netns", "exec", self.cli] + list(args), input=stdin, env=self.env(),
                              capture_output=True, text=True, timeout=timeout)

    def kinit(self):
        # The KDC may need a moment after it starts listening.
        for _ in range(20):
            run = self.in_client("kinit", "administrator@" + REALM, stdin=self.password + "\n")
            if run.returncode == 0:
                return
            time.sleep(0.5)
        raise RuntimeError("kinit failed: " + run.stdout + run.stderr)

    def down(self):
        if self.samba is not None:
            try:
                os.killpg(self.samba.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.samba.wait()
        for ns in self.created:
            delete_namespace(ns)
            shutil.rmtree("/etc/netns/" + ns, ignore_errors=True)


def main():
    exe, helper = sys.argv[1], sys.argv[2]
    if os.geteuid() != 0:
        print("skipped: needs root to create network namespaces")
        return 77
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing or not os.path.isdir("/usr/share/samba/setup/ad-schema"):
        return skip_unless_set_up("the AD DC, its schema files or the Kerberos tools are missing "
                                  "(samba-ad-dc, samba-ad-provision, krb5-user): %s" % missing)
    root = tempfile.mkdtemp(prefix="pp-tsts-krb-")
    domain = TDomain(root)
    failures = 0

    def check(condition, what):
        nonlocal failures
        if not condition:
            failures += 1
            print("FAILED: " + what)

    try:
        domain.up()
        domain.kinit()
        os.environ.update({"KRB5_CONFIG": domain.krb5_conf, "KRB5CCNAME": "FILE:" + domain.ccache})
        os.environ.pop("PIGEONPOST_TSTS_CREDENTIALS", None)

        # The program path, as a user runs it, with nothing but the ticket.
        folder = os.path.join(root, "app")
        os.makedirs(folder)
        shutil.copy2(exe, folder)
        for sub in ("Default", "languages"):
            if os.path.isdir(os.path.join(os.path.dirname(exe), sub)):
                shutil.copytree(os.path.join(os.path.dirname(exe), sub), os.path.join(folder, sub))
        with open(os.path.join(folder, "options.ini"), "w", encoding="utf-8-sig", newline="\r\n") as f:
            f.write("[Defaults]\nDefaultCheckState=2\nDefaultTCPPort=445\nDefaultTimeout=2000\n")

        def send():
            run = subprocess.run(
                ["ip", "netns", "exec", domain.cli, os.path.join(folder, os.path.basename(exe)), "-portable",
                 "-to:" + FQDN, "-title:Kerberos", "-message:Ticket only", "-type:Info", "-time:5"],
                env=dict(domain.env(), PIGEONPOST_TSTS_HELPER=helper, PIGEONPOST_TSTS_TIMEOUT="10"),
                capture_output=True, text=True, timeout=120)
            # A failed send exits non-zero, and so would a sanitizer's report.
            check("Sanitizer" not in run.stderr and run.returncode in (1, 2),
                  "send: exit status %d\n%s" % (run.returncode, run.stderr))
            return run

        def cached(service):
            return ("%s/%s@%s" % (service, FQDN, REALM)).lower() in domain.in_client("klist").stdout.lower()

        run = send()
        check("%s: Message could not be sent. The RPC server is unavailable. (Error code: 0x6ba)" % FQDN
              in run.stderr, "send with the ticket:\n" + run.stderr)
        check(cached("cifs") and not cached("host"), "send with the ticket: service tickets in the cache\n"
              + domain.in_client("klist").stdout)

        # The helper's sealed bind: by name with the ticket; an address or an
        # alias without a service principal cannot use it, so the account is
        # used when there is one and the logon fails when there is none.
        account = ("administrator", DOMAIN, domain.password)
        cases = [(FQDN, ("", "", ""), 0, FROM_TICKET),
                 (domain.dc_ip, ("", "", ""), LOGON_FAILURE, None),
                 (domain.dc_ip, account, 0, FROM_ACCOUNT),
                 (ALIAS, ("", "", ""), LOGON_FAILURE, None),
                 (ALIAS, account, 0, FROM_ACCOUNT)]
        for host, (user, dom, password), want, source in cases:
            h = Helper(helper, netns=domain.cli)
            status, _, payload = h.bind(host, "srvsvc", SRVSVC, 3, 0, user, dom, password)
            h.close()
            expected = bytes([PRIVACY, AUTH_SPNEGO, source]) if want == 0 else b""
            check(status == want and payload == expected, "bind to %s as %r: status %#x, reply %s"
                  % (host, user or "(ticket)", status, payload.hex()))
        check(cached("host"), "no service ticket for host/ after the bind:\n" + domain.in_client("klist").stdout)

        # A KDC that cannot be reached for a new service ticket: said as such
        # (1311 for the user), not as a wrong password.
        os.environ["KRB5_CONFIG"] = domain.silent_krb5_conf
        h = Helper(helper, netns=domain.cli)
        status, _, payload = h.bind(ALIAS, "srvsvc", SRVSVC, 3, 0, timeout=30)
        h.close()
        os.environ["KRB5_CONFIG"] = domain.krb5_conf
        check(status == NO_LOGON_SERVERS, "bind with the KDC silent: status %#x" % status)

        # Without the ticket (and still no account) the same send is refused
        # at logon.
        domain.in_client("kdestroy")
        run = send()
        check("%s: Message could not be sent. The user name or password is incorrect. (Error code: 0x52e)" % FQDN
              in run.stderr, "send without a ticket:\n" + run.stderr)
    finally:
        if "--keep" in sys.argv:
            print("kept: %s (namespaces %s %s)" % (root, domain.cli, domain.dc))
        else:
            domain.down()
            shutil.rmtree(root, ignore_errors=True)
    print("%s" % ("ok" if failures == 0 else "%d failed" % failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
