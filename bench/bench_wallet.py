"""A throw-away wallet for the window benchmarks: its own data directory,
stick folder and web-engine folders under `root`, made through tollvane-cli."""

import json
import os
import subprocess


def wallet_env(root):
    """The environment and the stick folder of a wallet under `root`."""
    stick = os.path.join(root, "stick")
    os.makedirs(stick)
    env = dict(os.environ, KEELBOX_HOME=os.path.join(root, "home"), KEELBOX_TEST_MOUNT=stick,
               HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CACHE_HOME=os.path.join(root, "cache"))
    return env, stick


def create_wallet(cli, env, root, stick):
    """Creates the wallet; returns the path of its vault file."""
    request = {"id": 1, "cmd": "create_wallet", "args": {
        "phrase": " ".join(["abandon"] * 11 + ["about"]), "password": "bench password",
        "mount": stick, "recover": False}}
    reply = subprocess.run([cli], input=json.dumps(request) + "\n", env=env, cwd=root,
                           capture_output=True, text=True, check=True).stdout
    if '"ok"' not in reply:
        raise RuntimeError("cannot create the bench wallet: " + reply)
    return os.path.join(root, "home", "vault.json")
