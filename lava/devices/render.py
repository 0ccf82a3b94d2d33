#!/usr/bin/python3
"""Renders a device dictionary into the device YAML that lava-run reads, as
lava-server renders it: jinja2's sandbox, trim_blocks, no autoescape, the
dictionary's directory first and then the device-type templates.

Usage: render.py DICTIONARY.jinja2 DEVICE_TYPES_DIR
"""
import os
import sys

import jinja2.sandbox
import yaml


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    dictionary, device_types = sys.argv[1:]
    env = jinja2.sandbox.SandboxedEnvironment(
        loader=jinja2.FileSystemLoader([os.path.dirname(os.path.abspath(dictionary)), device_types]),
        trim_blocks=True,
        autoescape=False,
    )
    text = env.get_template(os.path.basename(dictionary)).render()
    yaml.safe_load(text)  # fails on a rendering that is no YAML
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
