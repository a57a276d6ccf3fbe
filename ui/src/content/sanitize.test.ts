// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";

import { disarmHandlers, isUnsafeDescription, linkTarget, safeLink, sanitizeHtml } from "./sanitize";

const CDN = "https://cdn.modrinth.com";

// What must never survive in the output, whatever the input.
const FORBIDDEN = /<\s*(script|style|iframe|frame|form|input|meta|object|embed|svg|link|base)\b|\son\w+\s*=|style=|javascript:|data:text/i;

describe("sanitizeHtml", () => {
  it.each([
    ["picture with an error handler", `<img src=x onerror="alert(1)">`, `<span data-blocked-image=""></span>`],
    ["admitted picture keeps src and alt", `<img src="${CDN}/a.png" alt="logo" onload="x()" style="width:9px">`, `<img src="${CDN}/a.png" alt="logo" loading="lazy">`],
    ["picture from another host shows its alternative text", `<img src="https://evil.test/a.png" alt="A dragon">`, `<span data-blocked-image="">A dragon</span>`],
    ["frame", `<p>a</p><iframe src="https://evil.test"></iframe><p>b</p>`, "<p>a</p><p>b</p>"],
    ["javascript link", `<a href="javascript:alert(1)">x</a>`, "<a>x</a>"],
    ["javascript link spelt with entities and spaces", `<a href=" jav&#x09;ascript:alert(1)">x</a>`, "<a>x</a>"],
    ["data link", `<a href="data:text/html,<script>1</script>">x</a>`, "<a>x</a>"],
    ["relative link", `<a href="/mod/x">x</a>`, "<a>x</a>"],
    ["web link", `<a href="https://example.org/x" target="_top" onclick="y()">x</a>`, `<a href="https://example.org/x" rel="noopener noreferrer">x</a>`],
    ["script", `<p>hi</p><script>alert(1)</script>`, "<p>hi</p>"],
    ["upper-case script", `<SCRIPT>alert(1)</SCRIPT>ok`, "ok"],
    ["spaces after <", `< SCRIPT>alert(1)</SCRIPT>`, "&lt; SCRIPT&gt;alert(1)"],
    ["style tag and attribute", `<style>body{}</style><p style="color:red" class="x">t</p>`, "<p>t</p>"],
    ["form and its fields", `<form action="https://evil.test"><input name="p"><button>Go</button></form>`, ""],
    ["meta refresh", `<meta http-equiv="refresh" content="0;url=https://evil.test">t`, "t"],
    ["unknown tag keeps its text", `<marquee onmouseover="x()">slide</marquee>`, "slide"],
    ["script nested in an unknown tag", `<foo><bar><script>1</script>t</bar></foo>`, "t"],
    // Parsers disagree on where text after foreign content lands; only the markup's absence matters.
    ["svg with a script inside", `<svg><script>1</script><a href="javascript:1">x</a></svg>`, ""],
    ["comment hiding markup", `<!--<img src=x onerror=alert(1)>-->t`, "t"],
    ["table spans only as numbers", `<table><tr><td colspan="2" rowspan="x">c</td></tr></table>`, `<table><tbody><tr><td colspan="2">c</td></tr></tbody></table>`],
  ])("%s", (_, input, output) => {
    const html = sanitizeHtml(input);
    expect(html).toBe(output);
    expect(html).not.toMatch(FORBIDDEN);
  });

  it("admits the picture hosts it is given", () => {
    expect(sanitizeHtml(`<img src="http://127.0.0.1:9/a.png">`, { imageOrigins: ["http://127.0.0.1:9"] })).toBe(
      `<img src="http://127.0.0.1:9/a.png" alt="" loading="lazy">`,
    );
  });
});

describe("disarmHandlers", () => {
  it.each([
    { html: "<img src=x onerror=alert(1)>", out: "<img src=x x-onerror=alert(1)>" },
    { html: "<img/ONERROR=alert(1)>", out: "<img/x-ONERROR=alert(1)>" },
    { html: `<p title="onload stays" onclick='go()'>on and on</p>`, out: `<p title="onload stays" x-onclick='go()'>on and on</p>` },
    { html: `<a href="x"onmouseover="y">`, out: `<a href="x"x-onmouseover="y">` },
    { html: "a < b onion", out: "a < b onion" },
  ])("$html", ({ html, out }) => expect(disarmHandlers(html)).toBe(out));
});

describe("isUnsafeDescription", () => {
  it.each([
    ["<script>1</script>", true],
    ["< SCRIPT src=x>", true],
    ["<\n\tstyle>", true],
    ["<Style type=text/css>", true],
    ["<p>scripting</p><p>style</p>", false],
    ["<scripts>", false],
    ["</script>", false],
  ])("%s → %s", (html, unsafe) => expect(isUnsafeDescription(html)).toBe(unsafe));
});

describe("links", () => {
  it.each([
    ["https://example.org/a b", "https://example.org/a%20b"],
    ["mailto:me@example.org", "mailto:me@example.org"],
    ["JavaScript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["/relative", null],
  ])("%s", (href, safe) => expect(safeLink(href)).toBe(safe));

  it("a click inside a link gives the link's address", () => {
    const box = document.createElement("div");
    box.innerHTML = sanitizeHtml(`<a href="https://example.org/"><b>bold</b></a><p>text</p>`);
    const hit = (el: Element) => linkTarget({ target: el } as unknown as Event);
    expect(hit(box.querySelector("b")!)).toBe("https://example.org/");
    expect(hit(box.querySelector("p")!)).toBeNull();
  });
});
