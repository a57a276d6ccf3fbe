import { describe, expect, it } from "vitest";

import { renderMarkdown } from "./markdown";

describe("project pages in Markdown", () => {
  it.each([
    { md: "# Title", html: "<h1>Title</h1>" },
    { md: "A **bold** and *slanted* and _leaning_ word", html: "<p>A <strong>bold</strong> and <em>slanted</em> and <em>leaning</em> word</p>" },
    { md: "snake_case_name stays", html: "<p>snake_case_name stays</p>" },
    { md: "- one\n- two", html: "<ul><li>one</li><li>two</li></ul>" },
    { md: "1. first\n2. second", html: "<ol><li>first</li><li>second</li></ol>" },
    { md: "See [the wiki](https://wiki.example/a)", html: '<p>See <a href="https://wiki.example/a">the wiki</a></p>' },
    { md: '![a "cat"](https://cdn.example/c.png)', html: '<p><img src="https://cdn.example/c.png" alt="a &quot;cat&quot;"></p>' },
    { md: "Use `<br>` here", html: "<p>Use <code>&lt;br&gt;</code> here</p>" },
    { md: "```\n<b>x</b> **y**\n```", html: "<pre><code>&lt;b&gt;x&lt;/b&gt; **y**</code></pre>" },
    { md: "> quoted\n> text", html: "<blockquote><p>quoted\ntext</p></blockquote>" },
    { md: "---", html: "<hr>" },
    { md: '<center><img src="a.png"></center>', html: '<center><img src="a.png"></center>' },
  ])("$md", ({ md, html }) => expect(renderMarkdown(md)).toBe(html));

  it("keeps blocks apart", () => {
    expect(renderMarkdown("## Features\n\nFirst line\nsecond line\n\n- item")).toBe(
      "<h2>Features</h2>\n<p>First line\nsecond line</p>\n<ul><li>item</li></ul>",
    );
  });
});
