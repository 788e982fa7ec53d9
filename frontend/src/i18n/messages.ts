import type { UiLang } from './languages';

// The interface texts by message key. Each area owns the keys of its prefix; views add theirs
// beside their own code with `registerMessages`. A row is written with all five languages; when
// it is registered, Korean, Chinese and Japanese stay in the main table and Italian goes to its
// own. English is always present, and `t` falls back to it where a text is missing.

export type TranslatedLang = Exclude<UiLang, 'en'>;

export interface MessageRow {
  en: string;
  ko?: string;
  zh?: string;
  ja?: string;
  it?: string;
  // The languages whose text is the English one on purpose (a brand, a unit, a loanword):
  // `true` for all four. The catalogue test holds every other text to differ from the English.
  same?: true | readonly TranslatedLang[];
  // A count's singular, for the languages whose plural rules have one (English and Italian):
  // `plural` shows it where `Intl.PluralRules` says "one", and the row's text for every other
  // count. Its placeholders are a part of the row's (the singular may leave the number out).
  // English written with "(s)" reads right at any count and needs none.
  one?: Partial<Record<UiLang, string>>;
  // The text for exactly one thing, in every language ("Delete this subtitle?" beside "Delete
  // {count} subtitles?"): `plural` shows it for a count of 1 before anything else, also in the
  // languages whose rules have no "one". Its placeholders are a part of the row's.
  exactly1?: Record<UiLang, string>;
}

export const MESSAGES: Record<string, MessageRow> = {
  // navigation
  nav_player: { en: 'Player List', ko: '플레이어 목록', zh: '媒体列表', ja: 'プレーヤー一覧', it: 'Elenco contenuti' },
  nav_chat: { en: 'AI Agent Chat', ko: 'AI 에이전트 대화', zh: 'AI 智能体对话', ja: 'AIエージェントチャット', it: "Chat con l'agente IA" },
  nav_card: { en: 'Card Study', ko: '카드 학습', zh: '卡片学习', ja: 'カード学習', it: 'Studio schede' },
  nav_notes: { en: 'Notes', ko: '노트', zh: '笔记', ja: 'ノート', it: 'Note' },
  nav_speaker: { en: 'Speaker List', ko: '화자 목록', zh: '说话人列表', ja: '話者一覧', it: 'Elenco parlanti' },
  nav_dashboard: { en: 'Dashboard', ko: '대시보드', zh: '仪表盘', ja: 'ダッシュボード', it: 'Riepilogo' },
  nav_schedules: { en: 'Schedules', ko: '일정', zh: '定时任务', ja: 'スケジュール', it: 'Pianificazioni' },
  nav_settings: { en: 'Settings', ko: '설정', zh: '设置', ja: '設定', it: 'Impostazioni' },
  nav_main: { en: 'Main', ko: '메인', zh: '主导航', ja: 'メイン', it: 'Principale' },
  nav_expand: { en: 'Expand navigation', ko: '탐색 메뉴 펼치기', zh: '展开导航栏', ja: 'ナビゲーションを展開', it: 'Espandi navigazione' },
  nav_collapse: { en: 'Collapse navigation', ko: '탐색 메뉴 접기', zh: '收起导航栏', ja: 'ナビゲーションを折りたたむ', it: 'Comprimi navigazione' },
  sc_title: { en: 'Keyboard Shortcuts', ko: '키보드 단축키', zh: '键盘快捷键', ja: 'キーボードショートカット', it: 'Scorciatoie da tastiera' },
  player_title: { en: 'Player', ko: '플레이어', zh: '播放器', ja: 'プレーヤー', it: 'Lettore' },
  back_to_library: { en: 'Back to library', ko: '라이브러리로 돌아가기', zh: '返回媒体库', ja: 'ライブラリに戻る', it: 'Torna alla libreria' },

  // frame
  app_error_boundary_title: { en: 'Something went wrong', ko: '문제가 발생했어요', zh: '出错了', ja: '問題が発生しました', it: 'Qualcosa è andato storto' },
  agentfb_try_again: { en: 'Try again', ko: '다시 시도', zh: '重试', ja: '再試行', it: 'Riprova' },
  cancel: { en: 'Cancel', ko: '취소', zh: '取消', ja: 'キャンセル', it: 'Annulla' },
  ok: { en: 'OK', ko: '확인', zh: '确定', ja: 'OK', it: 'OK', same: ['ja', 'it'] },
  dismiss: { en: 'Dismiss', ko: '닫기', zh: '关闭', ja: '閉じる', it: 'Ignora' },
  loading: { en: 'Loading…', ko: '불러오는 중…', zh: '加载中…', ja: '読み込み中…', it: 'Caricamento…' },

  // sign-in
  login_welcome: { en: 'Welcome', ko: '환영해요', zh: '欢迎', ja: 'ようこそ', it: 'Benvenuto' },
  login_subtitle: { en: 'Sign in to use Vellumora. Your local library stays on this device.', ko: '로그인하고 Vellumora를 사용하세요. 로컬 라이브러리는 이 기기에 그대로 남아 있어요.', zh: '登录后即可使用 Vellumora。你的本地媒体库会保留在这台设备上。', ja: 'Vellumora を使うにはサインインしてください。ローカルのライブラリはこのデバイスに残ります。', it: 'Accedi per usare Vellumora. La tua libreria locale resta su questo dispositivo.' },
  login_continue_kakao: { en: 'Continue with Kakao', ko: 'Kakao로 계속하기', zh: '使用 Kakao 继续', ja: 'Kakao で続ける', it: 'Continua con Kakao' },
  login_continue_google: { en: 'Continue with Google', ko: 'Google로 계속하기', zh: '使用 Google 继续', ja: 'Google で続ける', it: 'Continua con Google' },
  login_continue_apple: { en: 'Continue with Apple', ko: 'Apple로 계속하기', zh: '使用 Apple 继续', ja: 'Apple で続ける', it: 'Continua con Apple' },
  login_or_email: { en: 'or continue with email', ko: '또는 이메일로 계속하기', zh: '或使用电子邮件继续', ja: 'またはメールアドレスで続ける', it: "oppure continua con l'email" },
  login_email_placeholder: { en: 'you@example.com', ko: 'you@example.com', zh: 'you@example.com', ja: 'you@example.com', it: 'tu@esempio.it', same: ['ko', 'zh', 'ja'] },
  login_email_label: { en: 'Email address', ko: '이메일 주소', zh: '电子邮件地址', ja: 'メールアドレス', it: 'Indirizzo email' },
  login_get_link: { en: 'Get login link', ko: '로그인 링크 받기', zh: '获取登录链接', ja: 'サインインリンクを受け取る', it: 'Ricevi link di accesso' },
  login_sending: { en: 'Sending…', ko: '보내는 중…', zh: '正在发送…', ja: '送信中…', it: 'Invio in corso…' },
  login_email_sent: { en: 'Email sent ✓', ko: '이메일 전송 완료 ✓', zh: '邮件已发送 ✓', ja: 'メールを送信しました ✓', it: 'Email inviata ✓' },
  login_sent_message: { en: "Click the link in your email and you'll be in. Can't find it? Check your spam folder.", ko: '이메일에 있는 링크를 클릭하면 바로 로그인돼요. 메일이 보이지 않나요? 스팸함을 확인해 보세요.', zh: '点击邮件中的链接即可登录。找不到邮件？请检查垃圾邮件文件夹。', ja: 'メールに届いたリンクをクリックするとサインインできます。見つからない場合は迷惑メールフォルダを確認してください。', it: "Fai clic sul link nell'email per accedere. Non la trovi? Controlla la cartella spam." },
  login_privacy: { en: 'We never share your email address.', ko: '이메일 주소는 절대 공유하지 않아요.', zh: '我们绝不会分享你的电子邮件地址。', ja: 'メールアドレスが第三者に共有されることはありません。', it: 'Non condividiamo mai il tuo indirizzo email.' },
  login_callback_failed: { en: 'Sign-in failed. Please try again.', ko: '로그인에 실패했어요. 다시 시도해 주세요.', zh: '登录失败，请重试。', ja: 'サインインに失敗しました。もう一度お試しください。', it: 'Accesso non riuscito. Riprova.' },
  login_link_invalid: { en: 'Sign-in link is invalid or has expired. Please request a new link.', ko: '로그인 링크가 잘못되었거나 만료되었어요. 새 링크를 요청해 주세요.', zh: '登录链接无效或已过期，请重新获取链接。', ja: 'サインインリンクが無効か、有効期限が切れています。新しいリンクをリクエストしてください。', it: 'Il link di accesso non è valido o è scaduto. Richiedine uno nuovo.' },
  login_link_used: { en: 'This sign-in link was already used. Request a new link if you are not signed in.', ko: '이미 사용된 로그인 링크예요. 로그인되지 않았다면 새 링크를 요청하세요.', zh: '此登录链接已被使用。如果你尚未登录，请重新获取链接。', ja: 'このサインインリンクはすでに使用されています。サインインできていない場合は、新しいリンクをリクエストしてください。', it: "Questo link di accesso è già stato usato. Se non hai ancora eseguito l'accesso, richiedine uno nuovo." },
  login_sign_out: { en: 'Sign out', ko: '로그아웃', zh: '退出登录', ja: 'サインアウト', it: 'Esci' },

  // store notices
  streak_goal_reached: { en: 'Daily goal reached! 🔥 {n}-day streak', ko: '일일 목표 달성! 🔥 {n}일 연속 학습', zh: '已达成每日目标！🔥 连续学习 {n} 天', ja: '1日の目標を達成しました！🔥 {n}日連続学習', it: 'Obiettivo giornaliero raggiunto! 🔥 Serie di {n} giorni', one: { en: 'Daily goal reached! 🔥 {n}-day streak', it: 'Obiettivo giornaliero raggiunto! 🔥 Serie di {n} giorno' } },
  reward_lucky: { en: '🍀 Lucky! +{xp} XP ({m}×)', ko: '🍀 행운! +{xp} XP ({m}×)', zh: '🍀 好运！+{xp} XP（{m}×）', ja: '🍀 ラッキー！+{xp} XP（{m}×）', it: '🍀 Che fortuna! +{xp} XP ({m}×)' },
  reward_challenge: { en: '✅ Challenge complete: +{xp} XP', ko: '✅ 도전 과제 완료: +{xp} XP', zh: '✅ 挑战完成：+{xp} XP', ja: '✅ チャレンジ達成：+{xp} XP', it: '✅ Sfida completata: +{xp} XP' },
  reward_goal_jackpot: { en: '🎰 Daily goal bonus: +{xp} XP', ko: '🎰 일일 목표 보너스: +{xp} XP', zh: '🎰 每日目标奖励：+{xp} XP', ja: '🎰 1日の目標ボーナス：+{xp} XP', it: '🎰 Bonus obiettivo giornaliero: +{xp} XP' },
  reward_pr_shadow: { en: '🏆 New personal best score: {v}', ko: '🏆 개인 최고 점수 경신: {v}', zh: '🏆 个人最高分数新纪录：{v}', ja: '🏆 自己ベストスコアを更新：{v}', it: '🏆 Nuovo record personale di punteggio: {v}' },
  reward_pr_xp: { en: '🏆 New record: {v} XP in one day', ko: '🏆 새 기록: 하루 {v} XP', zh: '🏆 新纪录：单日获得 {v} XP', ja: '🏆 新記録：1日で {v} XP', it: '🏆 Nuovo record: {v} XP in un giorno' },
  reward_freeze_saved: { en: '❄ Streak saved — {day} was covered by a freeze', ko: '❄ 연속 학습 유지 — {day}은(는) 연속 학습 보호권으로 채웠어요', zh: '❄ 连续学习已保住：{day} 使用了连续学习保护卡', ja: '❄ 連続学習を守りました。{day} は連続学習フリーズで補われました', it: '❄ Serie salva: il giorno {day} è stato coperto da un blocco serie' },
  convo_delete_failed: { en: 'Conversation not deleted — it is back in the list ({error})', ko: '대화를 삭제하지 못해 목록에 다시 표시했어요({error})', zh: '对话未删除，已恢复到列表中（{error}）', ja: '会話を削除できませんでした。一覧に戻しています（{error}）', it: "Conversazione non eliminata: è tornata nell'elenco ({error})" },

  // provider labels
  models_missing_tools: { en: 'This model cannot call tools.', ko: '이 모델은 도구를 호출할 수 없어요.', zh: '此模型无法调用工具。', ja: 'このモデルはツールを呼び出せません。', it: 'Questo modello non può usare strumenti.' },

  // scheduler capability labels
  sched_cap_web_search: { en: 'Web Search', ko: '웹 검색', zh: '网页搜索', ja: 'Web検索', it: 'Ricerca web' },
  sched_cap_web_fetch: { en: 'Web Fetch', ko: '웹 페이지 가져오기', zh: '网页抓取', ja: 'Webページ取得', it: 'Lettura pagine web' },
  sched_cap_web_crawl: { en: 'Web Crawl', ko: '웹 크롤링', zh: '网站爬取', ja: 'Webクロール', it: 'Esplorazione web' },
  sched_cap_read_library: { en: 'Read Library', ko: '라이브러리 읽기', zh: '读取媒体库', ja: 'ライブラリの読み取り', it: 'Lettura libreria' },
  sched_cap_read_learner_data: { en: 'Read Learner Data', ko: '학습자 데이터 읽기', zh: '读取学习者数据', ja: '学習者データの読み取り', it: 'Lettura dati di apprendimento' },
  sched_cap_use_skill: { en: 'Use Skill', ko: '스킬 사용', zh: '使用技能', ja: 'スキルの使用', it: 'Uso skill' },
  sched_cap_write_artifact: { en: 'Write Artifact', ko: '결과물 작성', zh: '写入成果文件', ja: '成果物の書き込み', it: 'Scrittura artefatti' },
  sched_cap_write_study_data: { en: 'Write Study Data', ko: '학습 데이터 쓰기', zh: '写入学习数据', ja: '学習データの書き込み', it: 'Scrittura dati di studio' },
  sched_cap_notify: { en: 'Notify', ko: '알림 보내기', zh: '发送通知', ja: '通知', it: 'Notifiche' },
  sched_cap_shell: { en: 'Shell', ko: '셸', zh: 'Shell', ja: 'シェル', it: 'Shell', same: ['zh', 'it'] },
  sched_cap_write_file: { en: 'Write File', ko: '파일 쓰기', zh: '写入文件', ja: 'ファイルの書き込み', it: 'Scrittura file' },
  sched_cap_write_skill: { en: 'Write Skill', ko: '스킬 작성', zh: '编写技能', ja: 'スキルの書き込み', it: 'Scrittura skill' },
  sched_cap_delete_user_data: { en: 'Delete User Data', ko: '사용자 데이터 삭제', zh: '删除用户数据', ja: 'ユーザーデータの削除', it: 'Eliminazione dati utente' },
  sched_unrecognised: { en: 'Unrecognised schedule', ko: '알 수 없는 일정', zh: '无法识别的计划', ja: '認識できないスケジュール', it: 'Pianificazione non riconosciuta' },
  sched_every_minutes: { en: 'Every {n} minutes', ko: '{n}분마다', zh: '每 {n} 分钟', ja: '{n}分ごと', it: 'Ogni {n} minuti', one: { en: 'Every minute', it: 'Ogni minuto' } },
  sched_daily_at: { en: 'Daily at {time}', ko: '매일 {time}', zh: '每天 {time}', ja: '毎日 {time}', it: 'Ogni giorno alle {time}' },
  sched_weekly_at: { en: 'Weekly on {weekday} at {time}', ko: '매주 {weekday} {time}', zh: '每{weekday} {time}', ja: '毎週{weekday} {time}', it: 'Ogni {weekday} alle {time}' },

  // card pictures
  cardimg_no_answer: { en: 'This card has no explanation yet. Study it once so it gets one, then try again.', ko: '이 카드에는 아직 설명이 없어요. 한 번 학습해서 설명이 생기면 다시 시도하세요.', zh: '这张卡片还没有解释。先学习一次让它生成解释，然后再试。', ja: 'このカードにはまだ解説がありません。一度学習して解説を付けてから、もう一度お試しください。', it: 'Questa scheda non ha ancora una spiegazione. Studiala una volta perché ne riceva una, poi riprova.' },
  cardimg_busy: { en: 'A picture for this card is already being drawn.', ko: '이 카드의 그림을 이미 그리고 있어요.', zh: '正在为这张卡片绘制图片。', ja: 'このカードの画像はすでに作成中です。', it: "È già in corso il disegno di un'immagine per questa scheda." },
  cardimg_has_media: { en: 'This card already has a picture or clip.', ko: '이 카드에는 이미 그림이나 클립이 있어요.', zh: '这张卡片已经有图片或片段了。', ja: 'このカードにはすでに画像かクリップがあります。', it: "Questa scheda ha già un'immagine o una clip." },
  cardimg_not_drawable: { en: 'Describe the picture before drawing.', ko: '그리기 전에 그림을 설명해 주세요.', zh: '请先描述图片内容，再开始绘制。', ja: '画像を作成する前に、画像の内容を説明してください。', it: "Descrivi l'immagine prima di disegnarla." },
  cardimg_template_unplannable: { en: 'Couldn’t plan this card as “{template}”.', ko: '이 카드를 “{template}” 형식으로 구성하지 못했어요.', zh: '无法将这张卡片规划为“{template}”。', ja: 'このカードを「{template}」として構成できませんでした。', it: 'Impossibile impostare questa scheda come “{template}”.' },
  cardimg_invalid_layer: { en: 'Some words are empty or too long.', ko: '비어 있거나 너무 긴 글자가 있어요.', zh: '有些文字为空或过长。', ja: '空の語句か、長すぎる語句があります。', it: 'Alcune scritte sono vuote o troppo lunghe.' },
  cardimg_no_generated_image: { en: "This card's picture was replaced, so its words can't be edited.", ko: '이 카드의 그림이 교체되어 글자를 편집할 수 없어요.', zh: '这张卡片的图片已被替换，因此无法编辑其中的文字。', ja: 'このカードの画像は差し替えられたため、文字を編集できません。', it: "L'immagine di questa scheda è stata sostituita, quindi le sue scritte non si possono modificare." },
  cardimg_no_template: { en: 'This picture has no words to edit.', ko: '이 그림에는 편집할 글자가 없어요.', zh: '这张图片中没有可编辑的文字。', ja: 'この画像には編集できる文字がありません。', it: 'Questa immagine non ha scritte da modificare.' },
  cardimg_refused: { en: 'The provider declined this description.', ko: '제공업체가 이 설명을 거부했어요.', zh: '服务商拒绝了这段描述。', ja: 'プロバイダーがこの説明を拒否しました。', it: 'Il provider ha rifiutato questa descrizione.' },
};

export const MESSAGES_IT: Record<string, string> = {};

export function registerMessages(rows: Record<string, MessageRow>): void {
  for (const [key, row] of Object.entries(rows)) {
    MESSAGES[key] = row;
    if (row.it !== undefined) MESSAGES_IT[key] = row.it;
    else delete MESSAGES_IT[key];
  }
}

for (const [key, row] of Object.entries(MESSAGES)) {
  if (row.it !== undefined) MESSAGES_IT[key] = row.it;
}
