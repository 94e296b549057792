"""Subscription rules of the vendor account, one per exchange.

`subscription_rules` maps an exchange ("TSE", "OTC") to a rule:
{"mode": "whitelist", "whitelist": [patterns]} admits only symbols that match
one of the shell-style patterns, {"mode": "blacklist", "blacklist": [patterns]}
admits every symbol that matches none. An exchange without an entry has no
rule of the vendor's own. The dict is shared by every client in the process;
a change is seen by the next subscription.
"""
subscription_rules = {}
