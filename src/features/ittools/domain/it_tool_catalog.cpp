/*
 * Holds the fixed texts, samples and demo runs of the IT tools and assembles them into three
 * categories. Three functions each return one category's tools as literals; buildCatalog wraps
 * each list in category(), which derives the two fields the literals leave out, owner and
 * lastRunAt. The public function builds the whole once and hands out copies of that list. Order
 * matters in it: the controller's lookups fall back to the first category and to a category's
 * first tool, which makes tool-json the default when nothing else matches.
 */
#include "features/ittools/domain/it_tool_catalog.h"

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// Every tool's owner names its category, and its last run is its newest recorded run.
ITToolCategory category(ITToolCategory category) {
    // The argument was taken by value, so the tools are changed in this function's own copy and
    // the caller's list is left alone. The loop needs the reference; iterating by value would lose
    // both assignments.
    for (ITToolItem& tool : category.tools) {
        // Derived from the category's name, so a renamed category cannot leave an old name behind
        // in its tools. A tool in 通用 gets "IT 工具 / 通用". An owner written in a tool literal would
        // be overwritten here.
        tool.owner = u"IT 工具 / "_s + category.name;
        // Reads the first run and does not compare times, so each literal must list its runs
        // newest first. For tool-json that gives 14:08, not 11:26. A tool without runs, such as
        // tool-cron, gets an empty string. The controller's recordRun keeps the same agreement
        // later on by putting the new run in front and setting lastRunAt to its time.
        tool.lastRunAt = tool.recentRuns.isEmpty() ? QString() : tool.recentRuns.constFirst().time;
    }
    // Returning the by-value parameter moves it out, so the filled tools are not copied again.
    return category;
}

// The first entry is the one chosen when this category is opened and the active tool is not in it,
// so moving another tool to the front changes the default. The ids are the keys the controller
// searches by, and its search stops at the first match over all categories. A new tool therefore
// needs an id that none of the three lists uses yet.
QList<ITToolItem> generalTools() {
    // Designated initialisers must follow the order in which ITToolItem declares its fields, and a
    // field left out keeps its default; tool-cron and tool-uuid leave out their runs this way.
    // Adjacent string pieces are joined before the _s suffix applies, so one suffix at the end
    // serves them all, but each piece must bring its own line break. The regex sample doubles its
    // backslashes for the same reason any C++ literal does: the text itself holds one.
    return {
        {
            .id = u"tool-json"_s,
            .title = u"JSON"_s,
            .summary = u"用来格式化、压缩、校验和比对 JSON，是联调时最常用的通用工具。"_s,
            .status = u"ready"_s,
            .favorite = true,
            .platform = u"Desktop / 双栏编辑"_s,
            .runMode = u"原始文本 + 格式化 / Diff"_s,
            .tags = {u"JSON"_s, u"Pretty"_s, u"Diff"_s},
            .templateLabel = u"payload.json"_s,
            .templateText = u"{\n"
                            u"  \"module\": \"it-tools\",\n"
                            u"  \"enabled\": true,\n"
                            u"  \"features\": [\n"
                            u"    \"json\",\n"
                            u"    \"url-encode\",\n"
                            u"    \"regex\"\n"
                            u"  ]\n"
                            u"}"_s,
            .outputPreview = u"格式化完成\n- 结构有效\n- 发现 1 处字段差异\n- 可继续做 Diff 高亮"_s,
            .safeInputHint = u"默认只建议放脱敏返回体，不直接粘贴长期保存的真实敏感响应。"_s,
            .lastEditedAt = u"2026-03-31 13:46"_s,
            .notes = {u"后续可补 JSON 树视图和一键复制格式化结果。"_s, u"这一项适合作为默认落点。"_s},
            .recentRuns = {
                {u"2026-03-31 14:08"_s, u"formatted"_s, u"联调响应格式化 · 4 ms"_s},
                {u"2026-03-31 11:26"_s, u"diff found"_s, u"测试环境配置比对"_s},
            },
        },
        {
            .id = u"tool-url-encode"_s,
            .title = u"URL Encode"_s,
            .summary = u"处理 query、callback、redirect_uri 这类参数时快速完成 Encode / Decode。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 双栏编辑"_s,
            .runMode = u"组件 / 完整 URL / Query 三种模式"_s,
            .tags = {u"URL"_s, u"Encode"_s, u"Decode"_s},
            .templateLabel = u"redirect_uri.txt"_s,
            .templateText = u"https://example.com/oauth/callback?state=a1b2c3&scope=read write&next=/home"_s,
            .outputPreview = u"编码完成\n- 空格已转为 %20\n- 保留字符 : / ? & = 已转义\n- 可直接拼到 redirect_uri 参数后面"_s,
            .safeInputHint = u"回调地址里的 code、token 等一次性参数请先换成占位值再粘贴。"_s,
            .lastEditedAt = u"2026-03-31 13:32"_s,
            .notes = {u"后续可补多个参数逐行批量转换。"_s, u"Query 模式会按 & 拆开后逐项处理。"_s},
            .recentRuns = {
                {u"2026-03-31 13:40"_s, u"encoded"_s, u"OAuth 回跳参数转换"_s},
            },
        },
        {
            .id = u"tool-regex"_s,
            .title = u"正则表达式"_s,
            .summary = u"验证匹配规则、脱敏逻辑和提取结果，减少去第三方站点临时测试。"_s,
            .status = u"ready"_s,
            .favorite = true,
            .platform = u"Desktop / 规则 + 样本"_s,
            .runMode = u"实时匹配 + 分组预览"_s,
            .tags = {u"Regex"_s, u"文本"_s, u"匹配"_s},
            .templateLabel = u"mask-rule.regex"_s,
            .templateText = u"规则：(\\d{3})\\d{4}(\\d{4})\n"
                            u"替换：$1****$2\n"
                            u"样本：\n"
                            u"联系人 A 13800000001\n"
                            u"联系人 B 13900000002"_s,
            .outputPreview = u"匹配完成\n- 命中 2 处\n- 分组 $1 / $2 已提取\n- 替换结果：138****0001、139****0002"_s,
            .safeInputHint = u"样本请用脱敏日志或造数数据，不要粘贴真实用户的手机号和证件号。"_s,
            .lastEditedAt = u"2026-03-31 13:05"_s,
            .notes = {u"后续可补常用规则片段库。"_s, u"复杂规则建议先用短样本验证，再放到长日志上。"_s},
            .recentRuns = {
                {u"2026-03-31 13:20"_s, u"2 matches"_s, u"脱敏规则校验"_s},
            },
        },
        {
            .id = u"tool-time"_s,
            .title = u"时间工具"_s,
            .summary = u"实时查看当前时间，自动解析任意常见时间格式，并支持手动微调年月日时分秒。"_s,
            .status = u"draft"_s,
            .platform = u"Desktop / 实时时钟"_s,
            .runMode = u"自动识别 + 多格式输出"_s,
            .tags = {u"时间"_s, u"时间戳"_s, u"UTC"_s},
            .templateLabel = u"timestamp.txt"_s,
            .templateText = u"1774923120\n2026-03-31T10:12:00+08:00\n2026/03/31 10:12:00"_s,
            .outputPreview = u"解析完成\n- 本地时间 2026-03-31 10:12:00\n- UTC 2026-03-31T02:12:00Z\n- 毫秒时间戳 1774923120000"_s,
            .safeInputHint = u"只需粘贴时间文本或时间戳，不必带上整行日志里的用户信息。"_s,
            .lastEditedAt = u"2026-03-31 10:20"_s,
            .notes = {u"后续可补常用时区对照。"_s, u"手动微调年月日时分秒仍在打磨，暂标为草稿。"_s},
            .recentRuns = {
                {u"2026-03-31 10:12"_s, u"converted"_s, u"Sentry 时间戳对齐"_s},
            },
        },
        {
            .id = u"tool-cron"_s,
            .title = u"Cron 表达式"_s,
            .summary = u"校验标准 5 段 cron 表达式，输出字段说明，并预览接下来几次执行时间。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 表达式校验"_s,
            .runMode = u"5 段解析 + 执行时间预览"_s,
            .tags = {u"Cron"_s, u"Schedule"_s, u"Time"_s},
            .templateLabel = u"report.cron"_s,
            .templateText = u"*/15 9-18 * * 1-5"_s,
            .outputPreview = u"校验通过\n- 分钟：每 15 分钟\n- 小时：9 点到 18 点，周一到周五\n- 下次执行：2026-03-31 14:15"_s,
            .safeInputHint = u"只粘贴表达式本身，不要带上后面的命令和脚本路径。"_s,
            .lastEditedAt = u"2026-03-30 18:40"_s,
            .notes = {u"后续可补带秒的 6 段表达式。"_s, u"执行时间按本机时区预览。"_s},
        },
        {
            .id = u"tool-uuid"_s,
            .title = u"UUID 生成"_s,
            .summary = u"生成常见 UUID 版本，当前支持 v4 和 v7，适合本地联调、数据造数和日志链路排查。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 一键生成"_s,
            .runMode = u"v4 随机 / v7 时间有序"_s,
            .tags = {u"UUID"_s, u"v4"_s, u"v7"_s},
            .templateLabel = u"uuid-options"_s,
            .templateText = u"version: v7\ncount: 5\nuppercase: false\nhyphens: true"_s,
            .outputPreview = u"生成完成\n- 0195e9a2-7c41-7b3e-9f1d-2a6c8e4b5d10\n- 0195e9a2-7c41-7d02-a8e3-5b7f1c9d0e24\n- 共 5 个，按时间递增"_s,
            .safeInputHint = u"结果只在本地生成，可放心用于造数；正式业务主键以服务端生成为准。"_s,
            .lastEditedAt = u"2026-03-30 17:05"_s,
            .notes = {u"后续可补 v1 / v5 版本。"_s, u"v7 适合需要按时间排序的日志链路 ID。"_s},
        },
    };
}

// These literals are display text, and nothing here runs a probe. Previews and demo runs are
// written to agree with each other: the HTTP preview and its run both say 412 ms, and the port
// preview and its run both say 6 ms. Change such a pair together.
QList<ITToolItem> networkTools() {
    // tool-local-port lists no runs, so category() leaves its lastRunAt empty, while the three
    // tools before it take the time of their single run. Status is plain text too, "ready" or
    // "beta" in this list, so a misspelt value would compile unnoticed.
    return {
        {
            .id = u"tool-http"_s,
            .title = u"HTTP 调试"_s,
            .summary = u"把 URL、Headers、Body 和响应摘要收在一个工作台里，减少接口联调时来回切换。"_s,
            .status = u"ready"_s,
            .favorite = true,
            .platform = u"Desktop / 请求工作台"_s,
            .runMode = u"请求回放 + 响应摘要"_s,
            .tags = {u"HTTP"_s, u"Header"_s, u"JSON"_s},
            .templateLabel = u"login.http"_s,
            // The HTTP tool's "use sample" button parses this: request line, header lines, body.
            .templateText = u"POST https://example.com/auth/login\n"
                            u"Content-Type: application/json\n"
                            u"{\n"
                            u"  \"email\": \"demo@example.com\",\n"
                            u"  \"password\": \"••••••••\"\n"
                            u"}"_s,
            .outputPreview = u"HTTP 200 · 412 ms\n- content-type: application/json\n- set-cookie: [hidden]\n- 响应体已按 JSON 格式化"_s,
            .safeInputHint = u"请使用测试账号；Authorization 等鉴权头保存时只留名称，不留取值。"_s,
            .lastEditedAt = u"2026-03-31 14:02"_s,
            .notes = {u"后续可补环境变量和请求集合。"_s, u"单次请求 8 秒超时，适合快速联调。"_s},
            .recentRuns = {
                {u"2026-03-31 14:20"_s, u"200 OK"_s, u"登录模板回放 · 412 ms"_s},
            },
        },
        {
            .id = u"tool-dns"_s,
            .title = u"DNS 检查"_s,
            .summary = u"把 A / AAAA / CNAME / TTL 汇总为排障卡片，适合值班时快速确认入口域名。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 系统解析器"_s,
            .runMode = u"A / AAAA 汇总"_s,
            .tags = {u"DNS"_s, u"TTL"_s, u"CNAME"_s},
            .templateLabel = u"domain.txt"_s,
            .templateText = u"www.example.com"_s,
            .outputPreview = u"解析完成\n- A 192.0.2.10\n- AAAA 2001:db8::10\n- 共 2 条记录"_s,
            .safeInputHint = u"只输入主机名，不要带协议、路径或查询参数。"_s,
            .lastEditedAt = u"2026-03-31 12:30"_s,
            .notes = {u"后续可补指定 DNS 服务器。"_s, u"结果按系统解析器返回的顺序展示。"_s},
            .recentRuns = {
                {u"2026-03-31 12:42"_s, u"TTL 300"_s, u"生产域名解析正常"_s},
            },
        },
        {
            .id = u"tool-port"_s,
            .title = u"网络端口查询"_s,
            .summary = u"指定 Host 和 Port 做网络端口探测，支持区分 TCP / UDP 两种协议。"_s,
            .status = u"beta"_s,
            .platform = u"Desktop / 连通性探测"_s,
            .runMode = u"TCP 连接 / UDP 探测"_s,
            .tags = {u"端口"_s, u"TCP"_s, u"UDP"_s},
            .templateLabel = u"target.txt"_s,
            .templateText = u"host: 127.0.0.1\nport: 3000\nprotocol: tcp"_s,
            .outputPreview = u"探测完成\n- 127.0.0.1:3000 TCP 可连接\n- 耗时 6 ms\n- 本地端点 127.0.0.1:53124"_s,
            .safeInputHint = u"只探测自己负责或已获授权的主机和端口。"_s,
            .lastEditedAt = u"2026-03-31 09:10"_s,
            .notes = {u"UDP 没有回应不代表端口关闭，需要结合服务日志判断。"_s, u"后续可补端口段批量探测。"_s},
            .recentRuns = {
                {u"2026-03-31 09:02"_s, u"tcp-open"_s, u"127.0.0.1:3000 / 6 ms"_s},
            },
        },
        {
            .id = u"tool-local-port"_s,
            .title = u"本地进程分析"_s,
            .summary = u"通过 PID、进程名或应用名模糊匹配本地进程，并输出详细运行信息。"_s,
            .status = u"beta"_s,
            .platform = u"Desktop / 本机进程"_s,
            .runMode = u"PID / 进程名模糊匹配"_s,
            .tags = {u"PID"_s, u"进程"_s, u"命令行"_s},
            .templateLabel = u"query.txt"_s,
            .templateText = u"node"_s,
            .outputPreview = u"找到 2 个进程\n- PID 4312 · node · 监听 127.0.0.1:3000\n- PID 4388 · node · 监听 127.0.0.1:5173\n- 已列出命令行与启动时间"_s,
            .safeInputHint = u"命令行里可能带有密钥参数，复制结果前请先检查。"_s,
            .lastEditedAt = u"2026-03-30 20:15"_s,
            .notes = {u"只读查询本机进程，不会结束或修改进程。"_s, u"后续可补按端口反查进程。"_s},
        },
    };
}

// The previews are fixed texts that belong to the sample beside them and are not computed from it.
// The password sample asks for length 20 with four character classes switched on, and its preview
// reports 20 and four classes. For the hash tool, a new templateText needs new digests in
// outputPreview, since nothing here would recalculate them.
QList<ITToolItem> securityTools() {
    // The demo times of the JWT tool fit together: its run at 10:36 says the token expires in 24
    // minutes, and the preview gives 11:00:00 as the expiry. The sample token is split at its dots
    // over three pieces without line breaks, so it joins into a single line.
    return {
        {
            .id = u"tool-password-generator"_s,
            .title = u"密码生成"_s,
            .summary = u"独立生成高强度随机密码，支持长度、字符类别、每类至少一个和易混淆字符过滤。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 本地生成"_s,
            .runMode = u"安全随机数 + 规则过滤"_s,
            .tags = {u"密码"_s, u"生成器"_s, u"随机"_s},
            .templateLabel = u"policy.txt"_s,
            .templateText = u"length: 20\nuppercase: true\nlowercase: true\ndigits: true\nsymbols: true\nexcludeAmbiguous: true"_s,
            .outputPreview = u"生成完成\n- 长度 20，含 4 类字符\n- 已排除 0 O l 1 等易混淆字符\n- 强度：很强"_s,
            .safeInputHint = u"生成的密码请直接存入密码库，不要贴到聊天或工单里。"_s,
            .lastEditedAt = u"2026-03-30 16:48"_s,
            .notes = {u"后续可补易记的单词组合模式。"_s, u"长度不足以覆盖所选类别时会提示调整。"_s},
        },
        {
            .id = u"tool-hash"_s,
            .title = u"摘要 / 密码"_s,
            .summary = u"统一处理 MD5、SHA 系列和 bcrypt 哈希 / 校验，适合做本地摘要比对与密码验证。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 摘要计算"_s,
            .runMode = u"MD5 / SHA 摘要 + bcrypt 校验"_s,
            .tags = {u"MD5"_s, u"SHA256"_s, u"bcrypt"_s},
            .templateLabel = u"input.txt"_s,
            .templateText = u"hello it-tools"_s,
            .outputPreview = u"计算完成\n- MD5 0c94d0ab1bf70ecbc8bbbe037a09b68f\n"
                             u"- SHA-256 17c00b93d6e7c266257d574ba848c9741158e8cdbec606cb76919ad04d85aa76\n"
                             u"- 可切换到 bcrypt 做密码校验"_s,
            .safeInputHint = u"bcrypt 校验请用测试密码，不要粘贴线上账号的真实口令。"_s,
            .lastEditedAt = u"2026-03-30 15:26"_s,
            .notes = {u"后续可补拖入文件计算摘要。"_s, u"MD5 和 SHA-1 只适合做校验比对，不要用来保存密码。"_s},
        },
        {
            .id = u"tool-base64"_s,
            .title = u"Base64"_s,
            .summary = u"快速做 Base64 Encode / Decode，适合处理日志片段或本地联调数据。"_s,
            .status = u"ready"_s,
            .platform = u"Desktop / 双栏编辑"_s,
            .runMode = u"Encode / Decode 切换"_s,
            .tags = {u"Base64"_s, u"Decode"_s, u"文本"_s},
            .templateLabel = u"snippet.txt"_s,
            .templateText = u"eyJtb2R1bGUiOiJpdC10b29scyIsImVuYWJsZWQiOnRydWV9"_s,
            .outputPreview = u"解码完成\n- UTF-8 文本\n- {\"module\":\"it-tools\",\"enabled\":true}\n- 可继续交给 JSON 工具格式化"_s,
            .safeInputHint = u"Base64 只是编码不是加密，含凭据的片段请先脱敏。"_s,
            .lastEditedAt = u"2026-03-31 11:10"_s,
            .notes = {u"后续可补图片 Base64 预览。"_s, u"解码结果不是文本时请改用文件方式处理。"_s},
            .recentRuns = {
                {u"2026-03-31 11:18"_s, u"decoded"_s, u"日志片段解析"_s},
            },
        },
        {
            .id = u"tool-jwt"_s,
            .title = u"JWT 解析"_s,
            .summary = u"只做本地解析和过期时间检查，不负责保存或传播真实 Token。"_s,
            .status = u"draft"_s,
            .platform = u"Desktop / 本地解析"_s,
            .runMode = u"Header / Payload 解码 + 过期检查"_s,
            .tags = {u"JWT"_s, u"Claims"_s, u"鉴权"_s},
            .templateLabel = u"token.jwt"_s,
            .templateText = u"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
                            u"eyJzdWIiOiJkZW1vLXVzZXIiLCJpc3MiOiJodHRwczovL2F1dGguZXhhbXBsZS5jb20iLCJpYXQiOjE3NzQ5MjI0MDAsImV4cCI6MTc3NDkyNjAwMH0."
                            u"c2lnbmF0dXJlLXBsYWNlaG9sZGVy"_s,
            .outputPreview = u"解析完成\n- alg: HS256 · typ: JWT\n- sub: demo-user · iss: https://auth.example.com\n- exp: 2026-03-31 11:00:00，尚未过期"_s,
            .safeInputHint = u"只粘贴测试环境或已过期的 Token，不要粘贴生产环境的真实 Token。"_s,
            .lastEditedAt = u"2026-03-31 10:40"_s,
            .notes = {u"只解码不校验签名，结果不能作为 Token 可信的依据。"_s, u"后续可补 Claims 字段说明。"_s},
            .recentRuns = {
                {u"2026-03-31 10:36"_s, u"exp in 24m"_s, u"本地联调 Token 检查"_s},
            },
        },
    };
}

// Each tool list has to pass through category(); a category added without it would show tools with
// no owner and no last run, even where runs are listed.
QList<ITToolCategory> buildCatalog() {
    // The order of the entries is the order of the list, and the first one is the fallback when
    // neither the requested nor the active category id is found. The ids are compared with the
    // active id held in the workspace state, so changing one makes a state that still holds the
    // old id fall back to the first category. The three lists hold six, four and four tools,
    // fourteen in all.
    return {
        category({
            .id = u"tool-category-general"_s,
            .name = u"通用"_s,
            .description = u"放 JSON、URL Encode、正则表达式、时间戳等日常高频工具。"_s,
            .focus = u"文本处理 / 编码转换 / 快速校验"_s,
            .tools = generalTools(),
        }),
        category({
            .id = u"tool-category-network"_s,
            .name = u"网络"_s,
            .description = u"覆盖接口调试、域名解析、端口连通等诊断工具。"_s,
            .focus = u"接口联调 / 环境核验 / 网络排障"_s,
            .tools = networkTools(),
        }),
        category({
            .id = u"tool-category-security"_s,
            .name = u"安全"_s,
            .description = u"面向 Base64、JWT、鉴权类内容的只读辅助工具。"_s,
            .focus = u"鉴权排查 / 安全辅助 / 临时解析"_s,
            .tools = securityTools(),
        }),
    };
}

}  // namespace

// Returning by value gives the caller a list it may change: QList shares its data until someone
// writes, and the writer then gets its own copy. A run recorded in the workspace state thus never
// shows up in the built-in list.
QList<ITToolCategory> builtInItToolCatalog() {
    // A local static is initialised on the first call, after which the same list is reused. The
    // language makes that first initialisation thread-safe, and const keeps later code in this
    // function from altering what all callers share.
    static const QList<ITToolCategory> catalog = buildCatalog();
    return catalog;
}

}  // namespace vantory
